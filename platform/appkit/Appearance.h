#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kAppearanceNameAqua = "NSAppearanceNameAqua";
inline constexpr const char* kAppearanceNameDarkAqua = "NSAppearanceNameDarkAqua";
inline constexpr const char* kAppearanceNameVibrantDark = "NSAppearanceNameVibrantDark";
inline constexpr const char* kAppearanceNameVibrantLight = "NSAppearanceNameVibrantLight";

// A named look of the widgets (light or dark).
struct Appearance {
  std::string name;

  static Appearance named(std::string name) { return Appearance{std::move(name)}; }
  bool isDark() const { return name.find("Dark") != std::string::npos; }
  // The candidate closest to this appearance: itself when listed, else the
  // first of the same darkness; nothing when none is.
  std::optional<std::string> bestMatchFromAppearancesWithNames(const std::vector<std::string>& names) const;

  // The system-wide appearance (Aqua unless the simulation changes it).
  static Appearance system();
  static void setSystemForTesting(const Appearance& appearance);
  // The appearance drawing happens in on this thread: the drawing view's
  // effective appearance during a display pass, else the system's.
  static Appearance currentDrawing();

  // Makes an appearance the drawing one for a scope.
  class DrawingScope {
   public:
    explicit DrawingScope(const Appearance& appearance);
    ~DrawingScope();
    DrawingScope(const DrawingScope&) = delete;
    DrawingScope& operator=(const DrawingScope&) = delete;
  };

  bool operator==(const Appearance&) const = default;
};

}  // namespace platform
