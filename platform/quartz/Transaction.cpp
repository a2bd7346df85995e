/*
 * Keeps a per-thread stack of transaction levels, and each level holds only the settings made on
 * it. Getters search from the innermost level outward and fall back to the defaults. Setters write
 * only the innermost level and do nothing when no transaction is open. Animations hold a level's
 * completion while they run. The completion is queued on the main queue once its level is
 * committed and every hold is released.
 */
#include "platform/quartz/Transaction.h"

#include <vector>

#include "platform/foundation/Dispatch.h"

namespace platform {

namespace {

struct TransactionLevel {
  std::optional<bool> disableActions;
  std::optional<double> duration;
  // The outer optional says whether this level set a curve. The inner one lets a level explicitly
  // choose no curve, which hides any curve set on outer levels.
  std::optional<std::optional<TimingFunction>> curve;
  std::optional<bool> viewLayersAnimate;
  std::shared_ptr<TransactionCompletion> completion;
};

// Transactions are per thread, as on the platform.
std::vector<TransactionLevel>& transactionStack() {
  thread_local std::vector<TransactionLevel> stack;
  return stack;
}

// field is a pointer to a member optional, and the first engaged one found from the innermost
// level wins. Example: outer duration 1 and inner unset gives 1.
template <class T, class F>
T lookUp(F field, T fallback) {
  const auto& stack = transactionStack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (const auto& v = (*it).*field) return *v;
  }
  return fallback;
}

}  // namespace

void TransactionCompletion::release() {
  // Extra releases stop at zero instead of going negative.
  if (holds_ > 0) --holds_;
  fireIfDone();
}

void TransactionCompletion::markCommitted() {
  committed_ = true;
  fireIfDone();
}

void TransactionCompletion::fireIfDone() {
  // fired_ makes the block queue at most once, even if releases arrive after it has fired.
  if (!committed_ || holds_ > 0 || fired_) return;
  fired_ = true;
  if (block_) Queue::main()->async(std::move(block_));
}

void Transaction::begin() { transactionStack().emplace_back(); }

void Transaction::commit() {
  auto& stack = transactionStack();
  if (stack.empty()) return;
  // The completion is taken out before the level is popped. It may fire at once, or later when the
  // animations holding it stop.
  auto completion = std::move(stack.back().completion);
  stack.pop_back();
  if (completion) completion->markCommitted();
}

bool Transaction::disableActions() { return lookUp(&TransactionLevel::disableActions, false); }

void Transaction::setDisableActions(bool disable) {
  if (!transactionStack().empty()) transactionStack().back().disableActions = disable;
}

double Transaction::animationDuration() { return lookUp(&TransactionLevel::duration, kDefaultDuration); }

void Transaction::setAnimationDuration(double duration) {
  if (!transactionStack().empty()) transactionStack().back().duration = duration;
}

std::optional<TimingFunction> Transaction::animationTimingFunction() {
  return lookUp(&TransactionLevel::curve, std::optional<TimingFunction>());
}

void Transaction::setAnimationTimingFunction(std::optional<TimingFunction> curve) {
  if (!transactionStack().empty()) transactionStack().back().curve = curve;
}

void Transaction::setCompletionBlock(std::function<void()> block) {
  if (transactionStack().empty()) return;
  // A second call on the same level replaces the earlier completion.
  transactionStack().back().completion = std::make_shared<TransactionCompletion>(std::move(block));
}

bool Transaction::allowsImplicitAnimationOfViewLayers() {
  return lookUp(&TransactionLevel::viewLayersAnimate, false);
}

void Transaction::setAllowsImplicitAnimationOfViewLayers(bool allows) {
  if (!transactionStack().empty()) transactionStack().back().viewLayersAnimate = allows;
}

std::vector<std::shared_ptr<TransactionCompletion>> Transaction::openCompletions() {
  std::vector<std::shared_ptr<TransactionCompletion>> out;
  const auto& stack = transactionStack();
  // Walking from the back yields the completions innermost first.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->completion) out.push_back(it->completion);
  }
  return out;
}

int Transaction::depth() { return static_cast<int>(transactionStack().size()); }

}  // namespace platform
