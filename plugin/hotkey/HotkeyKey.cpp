/*
 * Maps key codes to display labels and converts HotkeyKey to and from JSON. The label table is
 * written grouped by key type and sorted once at compile time, so keyLabel can binary-search it.
 * fromJson keeps only the code from the document and rebuilds the label from the table.
 */
#include "plugin/hotkey/HotkeyKey.h"

#include <algorithm>
#include <array>
#include <utility>

namespace earlink {
namespace {

// Sorted by key code so a lookup is a binary search over constant data.
constexpr auto kKeyLabels = [] {
  // The count must match the entries listed: extra entries fail to compile, but a shorter list
  // pads with {0, ""} pairs.
  std::array<std::pair<std::int64_t, std::string_view>, 99> table = {{
      {0, "A"},        {1, "S"},         {2, "D"},        {3, "F"},          {4, "H"},          {5, "G"},
      {6, "Z"},        {7, "X"},         {8, "C"},        {9, "V"},          {11, "B"},         {12, "Q"},
      {13, "W"},       {14, "E"},        {15, "R"},       {16, "Y"},         {17, "T"},         {31, "O"},
      {32, "U"},       {34, "I"},        {35, "P"},       {37, "L"},         {38, "J"},         {40, "K"},
      {45, "N"},       {46, "M"},        {18, "1"},       {19, "2"},         {20, "3"},         {21, "4"},
      {22, "6"},       {23, "5"},        {25, "9"},       {26, "7"},         {28, "8"},         {29, "0"},
      {24, "="},       {27, "-"},        {30, "]"},       {33, "["},         {39, "'"},         {41, ";"},
      {42, "\\"},      {43, ","},        {44, "/"},       {47, "."},         {50, "`"},         {36, "return"},
      {48, "tab"},     {49, "space"},    {51, "delete"},  {53, "escape"},    {114, "help"},     {115, "home"},
      {116, "page up"}, {117, "\u2326"}, {119, "end"},    {121, "page down"}, {123, "\u2190"},  {124, "\u2192"},
      {125, "\u2193"}, {126, "\u2191"},  {65, "."},       {67, "*"},         {69, "+"},         {75, "/"},
      {76, "enter"},   {78, "-"},        {81, "="},       {82, "0"},         {83, "1"},         {84, "2"},
      {85, "3"},       {86, "4"},        {87, "5"},       {88, "6"},         {89, "7"},         {91, "8"},
      {92, "9"},       {122, "F1"},      {120, "F2"},     {99, "F3"},        {118, "F4"},       {96, "F5"},
      {97, "F6"},      {98, "F7"},       {100, "F8"},     {101, "F9"},       {109, "F10"},      {103, "F11"},
      {111, "F12"},    {105, "F13"},     {107, "F14"},    {113, "F15"},      {106, "F16"},      {110, "F17"},
      {79, "F18"},     {80, "F19"},      {90, "F20"},
  }};
  // Pairs sort by code first, so each lookup below compares only .first.
  std::sort(table.begin(), table.end());
  return table;
}();

}  // namespace

std::string_view keyLabel(std::int64_t keyCode) {
  // lower_bound finds the first entry not below the code. For example, code 10 lands on 11, whose
  // code differs, so the result is "?".
  auto it = std::lower_bound(kKeyLabels.begin(), kKeyLabels.end(), keyCode,
                             [](const auto& entry, std::int64_t code) { return entry.first < code; });
  if (it == kKeyLabels.end() || it->first != keyCode) return "?";
  return it->second;
}

platform::json::Value HotkeyKey::toJson() const {
  platform::json::Value v = platform::json::Value::object();
  v["keyCode"] = keyCode;
  v["label"] = label;
  return v;
}

std::optional<HotkeyKey> HotkeyKey::fromJson(const platform::json::Value& value) {
  platform::json::ObjectReader reader(value);
  auto code = reader.required<std::int64_t>("keyCode");
  if (!reader.ok()) return std::nullopt;
  // A document label is ignored: {"keyCode":0,"label":"x"} reads back with label "A", an unknown
  // code gets "?", and a non-integer keyCode fails.
  return HotkeyKey{code, std::string(keyLabel(code))};
}

}  // namespace earlink
