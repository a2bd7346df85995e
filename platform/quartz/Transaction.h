#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/quartz/TimingFunction.h"

namespace platform {

// A completion block that waits for the animations added while its
// transaction was open. Runs on the main queue once the transaction is
// committed and every held animation has stopped (finished or removed).
class TransactionCompletion {
 public:
  explicit TransactionCompletion(std::function<void()> block) : block_(std::move(block)) {}
  void hold() { ++holds_; }
  void release();
  void markCommitted();

 private:
  void fireIfDone();
  std::function<void()> block_;
  int holds_ = 0;
  bool committed_ = false;
  bool fired_ = false;
};

// Groups layer changes, per thread, as a stack. Values set on a transaction
// hold for it and the transactions nested in it; outside any, the defaults
// hold: actions enabled, 0.25 s, the default curve, no completion.
class Transaction {
 public:
  static constexpr double kDefaultDuration = 0.25;

  static void begin();
  // Ends the innermost transaction; without one it does nothing.
  static void commit();

  static bool disableActions();
  static void setDisableActions(bool disable);
  static double animationDuration();
  static void setAnimationDuration(double duration);
  // None: implicit animations use the default curve.
  static std::optional<TimingFunction> animationTimingFunction();
  static void setAnimationTimingFunction(std::optional<TimingFunction> curve);
  // Runs on the main queue when the animations added from now until this
  // transaction's commit have all stopped (at once after the commit when
  // there are none). Without an open transaction it is dropped.
  static void setCompletionBlock(std::function<void()> block);
  // Whether a view's own backing layer may animate implicitly: only inside
  // an animation group that allows it.
  static bool allowsImplicitAnimationOfViewLayers();
  static void setAllowsImplicitAnimationOfViewLayers(bool allows);

  // The completions an animation added now must hold, innermost first.
  static std::vector<std::shared_ptr<TransactionCompletion>> openCompletions();
  static int depth();
};

// Opens a transaction with implicit actions disabled for a scope.
class ActionsDisabledScope {
 public:
  ActionsDisabledScope() {
    Transaction::begin();
    Transaction::setDisableActions(true);
  }
  ~ActionsDisabledScope() { Transaction::commit(); }
  ActionsDisabledScope(const ActionsDisabledScope&) = delete;
  ActionsDisabledScope& operator=(const ActionsDisabledScope&) = delete;
};

}  // namespace platform
