/*
 * Records every service-protocol message as a text line and answers the test's questions about
 * them, all under one mutex. Start and ping replies run at once unless the test told the fake to
 * hold them; connect replies are always held, keyed by generation, until answerConnect releases
 * one. Each held reply is removed under the lock and invoked only after the lock is released, so a
 * reply that calls back into the fake cannot deadlock on the non-recursive mutex. Sends are kept
 * twice: as a call line and as a data and sequence pair for exact comparison.
 */
#include "tests/bridge_protocol/FakeBridgeService.h"

#include <utility>

#include <fmt/format.h>

namespace earlink::bridge::testsupport {

// An absent text shows as nil and a present one in double quotes, so "AA:BB" becomes "\"AA:BB\"",
// as in the call line connectPaging 6 "AA:BB".
std::string describe(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "nil"; }

FakeBridgeService::FakeBridgeService(std::shared_ptr<platform::xpc::Connection> connection,
                                     std::shared_ptr<SPPBridgeXPCClientProtocol> client)
    : connection_(std::move(connection)), client_(std::move(client)) {}

void FakeBridgeService::record(std::string line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
}

// The call is recorded even when the reply is held, so calls() shows a start that has not been
// answered yet.
void FakeBridgeService::startWithReply(SPPBridgeXPCReply reply) {
  record("start");
  {
    std::lock_guard lock(mutex_);
    if (!answersStart_) {
      heldStarts_.push_back(std::move(reply));
      return;
    }
  }
  // Runs outside the locked block above, so the reply may call back into this object.
  reply();
}

void FakeBridgeService::pingWithReply(SPPBridgeXPCReply reply) {
  record("ping");
  {
    std::lock_guard lock(mutex_);
    if (!answersPing_) {
      heldPings_.push_back(std::move(reply));
      return;
    }
  }
  reply();
}

// The map keeps one reply per generation: a second connect for the same generation replaces the
// first reply, which is then destroyed without being answered.
void FakeBridgeService::connectWithGeneration(SessionGeneration generation, SPPBridgeXPCConnectReply reply) {
  record(fmt::format("connect {}", generation));
  std::lock_guard lock(mutex_);
  heldConnects_[generation] = std::move(reply);
}

// Held in the same map as plain connects, so answerConnect answers either kind for a given
// generation.
void FakeBridgeService::connectPagingIfNeededWithGeneration(SessionGeneration generation,
                                                            std::optional<std::string> lastDeviceAddress,
                                                            SPPBridgeXPCConnectReply reply) {
  record(fmt::format("connectPaging {} {}", generation, describe(lastDeviceAddress)));
  std::lock_guard lock(mutex_);
  heldConnects_[generation] = std::move(reply);
}

void FakeBridgeService::disconnectWithReason(const std::string& reason, SessionGeneration generation) {
  record(fmt::format("disconnect {} {}", reason, generation));
}

void FakeBridgeService::disconnectDroppingLinkWithReason(const std::string& reason, SessionGeneration generation) {
  record(fmt::format("disconnectDroppingLink {} {}", reason, generation));
}

// Recording the line and storing the send take the lock separately, so calls() and sends() are
// each consistent but are not updated as one step.
void FakeBridgeService::send(const SPPBridgeData& data, SendSequence sequence) {
  record(fmt::format("send {} bytes #{}", data.size(), sequence));
  std::lock_guard lock(mutex_);
  sends_.push_back({data, sequence});
}

void FakeBridgeService::clearPendingOutput() { record("clearPendingOutput"); }

std::vector<std::string> FakeBridgeService::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// rfind with position 0 is a starts-with test: the prefix "connect 7" matches "connect 7" but not
// "connectPaging 7 nil", because the space differs from the letter P.
std::size_t FakeBridgeService::count(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& call : calls_) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

std::vector<FakeBridgeService::Send> FakeBridgeService::sends() const {
  std::lock_guard lock(mutex_);
  return sends_;
}

void FakeBridgeService::setAnswersStart(bool answers) {
  std::lock_guard lock(mutex_);
  answersStart_ = answers;
}

void FakeBridgeService::setAnswersPing(bool answers) {
  std::lock_guard lock(mutex_);
  answersPing_ = answers;
}

namespace {

// Swaps the held list out under the lock and answers outside it; a reply held while these run
// lands in the now-empty list and waits for the next call. Returns how many replies were answered.
std::size_t answerAll(std::mutex& mutex, std::vector<SPPBridgeXPCReply>& held) {
  std::vector<SPPBridgeXPCReply> replies;
  {
    std::lock_guard lock(mutex);
    replies.swap(held);
  }
  for (auto& reply : replies) reply();
  return replies.size();
}

}  // namespace

std::size_t FakeBridgeService::answerHeldStarts() { return answerAll(mutex_, heldStarts_); }

std::size_t FakeBridgeService::answerHeldPings() { return answerAll(mutex_, heldPings_); }

// Takes the reply out of the map under the lock and erases it, so a second answer for the same
// generation returns false instead of calling the reply twice.
bool FakeBridgeService::answerConnect(SessionGeneration generation, bool ok, std::optional<std::string> reason) {
  SPPBridgeXPCConnectReply reply;
  {
    std::lock_guard lock(mutex_);
    auto it = heldConnects_.find(generation);
    if (it == heldConnects_.end()) return false;
    reply = std::move(it->second);
    heldConnects_.erase(it);
  }
  reply(ok, std::move(reason));
  return true;
}

// The map iterates in key order, so generations come out ascending whatever order the connects
// arrived in.
std::vector<SessionGeneration> FakeBridgeService::heldConnects() const {
  std::lock_guard lock(mutex_);
  std::vector<SessionGeneration> out;
  for (const auto& [generation, reply] : heldConnects_) out.push_back(generation);
  return out;
}

}  // namespace earlink::bridge::testsupport
