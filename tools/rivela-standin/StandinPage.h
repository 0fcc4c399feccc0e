// SPDX-License-Identifier: GPL-3.0-or-later
// The case-list page of the stand-in: a list of cases with buttons that send the
// page's script messages and prompt commands, page functions that record every call
// (window.rivelaCalls and the "calls" list), and a file the web view cannot show.
#pragma once

#include <string>

namespace standin {

// caseListJson: a JSON list of {"function", "kind", "oneFormJson"}; domain: the
// business domain the page's addresses start with; hostile: when set, the address
// of a page of another origin that the portal embeds in a frame and links to.
std::string PortalPage(const std::string& caseListJson, const std::string& domain, const std::string& hostile = {});

// The page of another origin that asks the application's bridge, through every way
// a page has, for the local file and to cancel the CBCT upload at cbctAccess, and
// reports each outcome to /hostile/report.
std::string HostilePage(const std::string& localFile, const std::string& cbctAccess);

} // namespace standin
