#pragma once

namespace gen {

// The path of the application stylesheet, relative to the working directory.
inline constexpr const char* kAppStylesheet = "app/pub/css/app.gen.css";

// Merges the media blocks of appRuleList, orders its rules, keeps that result in appRuleList
// and writes it to the application stylesheet. A failed write is printed, not reported.
void writeAppStylesheet();

}  // namespace gen
