/*
 * Keeps one process-wide system appearance behind a mutex and a per-thread stack of drawing
 * appearances. DrawingScope pushes on construction and pops on destruction, and currentDrawing()
 * answers the top of this thread's stack, falling back to system() when it is empty.
 */
#include "platform/appkit/Appearance.h"

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

struct SystemAppearance {
  std::mutex lock;
  Appearance value{kAppearanceNameAqua};
};

SystemAppearance& systemAppearance() {
  static SystemAppearance shared;
  return shared;
}

// Thread-local, so scopes on one thread never change another thread's drawing appearance and need
// no lock.
std::vector<Appearance>& drawingStack() {
  thread_local std::vector<Appearance> stack;
  return stack;
}

}  // namespace

std::optional<std::string> Appearance::bestMatchFromAppearancesWithNames(const std::vector<std::string>& names) const {
  // Example: Aqua asked with {VibrantDark, VibrantLight} is not listed, so the loop answers
  // VibrantLight, the first name without "Dark".
  if (std::find(names.begin(), names.end(), name) != names.end()) return name;
  for (const auto& candidate : names) {
    if (Appearance{candidate}.isDark() == isDark()) return candidate;
  }
  return std::nullopt;
}

Appearance Appearance::system() {
  auto& shared = systemAppearance();
  std::lock_guard guard(shared.lock);
  return shared.value;
}

void Appearance::setSystemForTesting(const Appearance& appearance) {
  auto& shared = systemAppearance();
  std::lock_guard guard(shared.lock);
  shared.value = appearance;
}

Appearance Appearance::currentDrawing() {
  const auto& stack = drawingStack();
  return stack.empty() ? system() : stack.back();
}

Appearance::DrawingScope::DrawingScope(const Appearance& appearance) { drawingStack().push_back(appearance); }

// Pops whatever is on top, so scopes must end in the reverse order of their creation.
Appearance::DrawingScope::~DrawingScope() { drawingStack().pop_back(); }

}  // namespace platform
