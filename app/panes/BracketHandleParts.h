// SPDX-License-Identifier: GPL-3.0-or-later
// What the bracket design handle's sources share: the GB18030 boundary, object state
// tests, the scheme helpers and the bracket's undo record. Private to the handle.
#pragma once

#include "app/foundation/StringExtensions.h"
#include "app/panes/BracketHandle.h"
#include "app/shell/panes/RVHandle.h"

#include "core/base/QvText.h"
#include "core/base/QvTypeCodes.h"
#include "core/design/QvBracket.h"
#include "core/design/QvBracketList.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brackethandle {

constexpr int kBracketSchemeType = 6;

// Pick masks are type codes: what a pick may answer.
constexpr std::uint32_t kBracketMask = kQvTypeBracket;
constexpr std::uint32_t kVertexMask = kQvTypeVertex;
constexpr std::uint32_t kToothMask = kQvTypeTooth;

inline QString FromGb(const std::string& text) { return foundation::StringFromCore(text); }

inline std::string ToGb(const QString& text) { return Gb18030FromUtf8(text.toStdString()); }

inline bool Shown(const QvObject* o) { return o && (o->m_state & kQvStateShown) != 0; }
inline bool Selected(const QvObject* o) { return o && (o->m_state & kQvStateSelected) != 0; }

inline bool HasBrackets(const QvScheme* scheme) { return scheme && scheme->m_pBracketList; }

inline QvSchemeMgr* Schemes(QvModel* model) { return model ? QvGetSchemeMgr(*model) : nullptr; }

inline QvFrame WorldFrame(const QvBracket& bracket) { return bracket.GetWorldFrame(); }

// Hidden, deselected, out of the model (not destroyed) and out of every view.
void TakeOut(QvBracket* bracket, QvModel* model);
// A first commit: the case's scheme takes hidden copies of the copy's brackets and the name.
void GiveBrackets(QvScheme& scheme, const QvScheme& copy, const std::string& name);

// The bracket's record for undo: a copy of it, or the tooth alone for an addition.
class RVBracketUndoData : public RVUndoData {
public:
    using Block = std::function<void(const QvBracket*, QvTooth*)>;
    RVBracketUndoData(const QvBracket* bracket, QvTooth* tooth, Block block) : m_tooth(tooth), m_block(std::move(block))
    {
        if (bracket) {
            m_bracket = std::make_unique<QvBracket>();
            m_bracket->CopyFrom(*bracket);
            m_tooth = bracket->m_pTooth;
        }
    }
    void undo() override
    {
        if (m_block)
            m_block(m_bracket.get(), m_tooth);
    }

private:
    std::unique_ptr<QvBracket> m_bracket;
    QvTooth* m_tooth;
    Block m_block;
};

inline const QvBSplineCurve* FaccCurveOf(const QvTooth* tooth)
{
    const QvToothRef* ref = tooth ? tooth->GetToothRef() : nullptr;
    if (!ref || !ref->GetFacc().m_pCurve || !ref->GetFacc().m_pCurve->CanEvaluate())
        return nullptr;
    return ref->GetFacc().m_pCurve;
}


} // namespace brackethandle
