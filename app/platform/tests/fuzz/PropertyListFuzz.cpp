// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes: the reader never crashes and gives a reason when it refuses; a value it
// reads can be written, and the written document reads back and writes the same.
#include "app/platform/PropertyList.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString error;
    const auto value = platform::ReadPropertyList(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), &error);
    if (!value) {
        Require(!error.isEmpty());
        return 0;
    }
    const QByteArray written = platform::WritePropertyList(*value, &error);
    Require(!written.isEmpty());
    const auto again = platform::ReadPropertyList(written, &error);
    Require(again.has_value());
    Require(platform::WritePropertyList(*again) == written);
    return 0;
}
