// SPDX-License-Identifier: GPL-3.0-or-later
// Model kinds of a case (RVCaseInfo::modelType, a file's "fileType"): the service's
// codes for the file a case opens from. Kinds 1047, 1048 and 1050 are scheme files
// read over the case's digital model (1041).
#pragma once

#include <QtGlobal>

inline constexpr quint64 kRVModelDigital = 1041;        // the digital model, a zip archive
inline constexpr quint64 kRVModelSchemeBackEnd = 1047;  // a scheme from the service
inline constexpr quint64 kRVModelSchemeSelf = 1048;     // a self-arranged scheme
inline constexpr quint64 kRVModelStepAnimation = 1049;  // the step animation, the case document
inline constexpr quint64 kRVModelSchemeBracket = 1050;  // a bracket-positioning scheme

inline bool RVIsSchemeKind(quint64 kind)
{
    return kind == kRVModelSchemeBackEnd || kind == kRVModelSchemeSelf || kind == kRVModelSchemeBracket;
}
