// SPDX-License-Identifier: GPL-3.0-or-later
// A locale whose decimal point is a comma, for the whole process while it lives (as a
// user's environment sets it), then the locale before it again. The test command makes
// de_DE.UTF-8 where the machine has none; without any, the process locale stays and
// name() is null.
#pragma once

#include <clocale>
#include <string>

namespace qvtest {

class CommaLocale {
public:
    CommaLocale() : m_saved(std::setlocale(LC_ALL, nullptr))
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8", "nl_NL.UTF-8"})
            if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
                m_name = name;
                return;
            }
        std::setlocale(LC_ALL, m_saved.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // The locale set, or null when none with a decimal comma is installed.
    const char* name() const { return m_name; }

private:
    std::string m_saved;
    const char* m_name = nullptr;
};

} // namespace qvtest
