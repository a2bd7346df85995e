#include "plugin/hotkey/GlobalHotkeyEventEnvelope.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "plugin/hotkey/HotkeyJsonCase.h"

namespace earlink {

using platform::json::Value;

namespace {

template <typename Integer>
void appendInteger(std::string& out, Integer value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// A finite double in the general JSON writer's form: its shortest round-trip
// digits, fixed notation while the decimal point falls between 10^-5 and
// 10^15 (whole numbers keep a ".0"), otherwise one digit, a fraction when
// there is one, and an exponent with a sign and at least two digits.
void appendDouble(std::string& out, double value) {
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) {
    out += "0.0";
    return;
  }
  char scientific[32];
  const auto result = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
  // d[.ddd]e±x: the digits without the point, and the exponent.
  char digits[24];
  int k = 0;
  const char* p = scientific;
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[k++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, exponent);
  const int n = exponent + 1;  // where the decimal point falls, counted in digits
  constexpr int kMinExponent = -4;
  constexpr int kMaxExponent = 15;
  if (k <= n && n <= kMaxExponent) {
    out.append(digits, static_cast<std::size_t>(k));
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= kMaxExponent) {
    out.append(digits, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits + n, static_cast<std::size_t>(k - n));
  } else if (kMinExponent < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, static_cast<std::size_t>(k));
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(k - 1));
    }
    out += 'e';
    int e = n - 1;
    out += e < 0 ? '-' : '+';
    e = std::abs(e);
    if (e < 10) out += '0';
    appendInteger(out, e);
  }
}

// {"<name>":{}}
void appendCase(std::string& out, std::string_view name) {
  out += "{\"";
  out += name;
  out += "\":{}}";
}

}  // namespace

std::optional<Value> GlobalHotkeyEventEnvelope::toJson() const {
  auto eventValue = event.toJson();
  if (!eventValue) return std::nullopt;
  Value v = Value::object();
  v["event"] = std::move(*eventValue);
  v["tapGeneration"] = tapGeneration;
  return v;
}

bool GlobalHotkeyEventEnvelope::encodeInto(std::string& out) const {
  out.clear();
  if (!std::isfinite(event.timestamp)) return false;
  // Written field by field in toJson's order, so the hot path of a hotkey
  // event builds no JSON tree and, once the string has grown, allocates
  // nothing. None of the strings written needs escaping.
  out += "{\"event\":{\"target\":";
  appendCase(out, caseName(event.target));
  out += ",\"phase\":";
  appendCase(out, caseName(event.phase));
  out += ",\"keyCode\":";
  appendInteger(out, event.keyCode);
  out += ",\"modifierFlags\":";
  appendInteger(out, event.modifierFlags);
  out += ",\"timestamp\":";
  appendDouble(out, event.timestamp);
  out += event.keyIsDown ? ",\"keyIsDown\":true" : ",\"keyIsDown\":false";
  if (event.releaseReason) {
    out += ",\"releaseReason\":";
    appendCase(out, caseName(*event.releaseReason));
  }
  out += event.wasConsumed ? ",\"wasConsumed\":true" : ",\"wasConsumed\":false";
  if (event.captureSessionID) {
    out += ",\"captureSessionID\":\"";
    out += event.captureSessionID->uuidString();
    out += '"';
  }
  out += "},\"tapGeneration\":";
  appendInteger(out, tapGeneration);
  out += '}';
  return true;
}

std::optional<std::string> GlobalHotkeyEventEnvelope::encode() const {
  std::string text;
  if (!encodeInto(text)) return std::nullopt;
  return text;
}

std::optional<GlobalHotkeyEventEnvelope> GlobalHotkeyEventEnvelope::fromJson(const Value& value, std::string* error) {
  platform::json::ObjectReader reader(value);
  auto generation = reader.required<std::uint64_t>("tapGeneration");
  const Value* eventValue = reader.requiredObject("event");
  if (!reader.ok()) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  auto event = GlobalHotkeyClassifiedEvent::fromJson(*eventValue, error);
  if (!event) return std::nullopt;
  return GlobalHotkeyEventEnvelope{std::move(*event), generation};
}

std::optional<GlobalHotkeyEventEnvelope> GlobalHotkeyEventEnvelope::decode(std::string_view text,
                                                                           std::string* error) {
  return hotkey_json::decodeText<GlobalHotkeyEventEnvelope>(text, error);
}

}  // namespace earlink
