/*
 * Prints section headings and flushed lines stamped with the seconds of platform uptime since
 * construction.
 */
#include "host_sim/HostTimeline.h"

#include <cstdio>

#include "platform/foundation/Clock.h"

HostTimeline::HostTimeline() : start_(platform::uptime()) {}

void HostTimeline::section(const std::string& title) { std::printf("\n== %s ==\n", title.c_str()); }

void HostTimeline::line(const std::string& text) {
  std::printf("[%8.3f] %s\n", platform::uptime() - start_, text.c_str());
  std::fflush(stdout);
}
