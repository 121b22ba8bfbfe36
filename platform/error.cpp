/*
 * Flattens a nested exception into a chain, outermost first, from which the report and the
 * innermost error are taken. The kind shown comes from the innermost entry, and the contexts
 * around it supply the lines beneath.
 */
#include "platform/error.h"

#include <vector>

namespace platform {
namespace {

// Collects the chain from the outermost exception to the innermost one.
void collect(const std::exception& error, std::vector<const std::exception*>& chain) {
  chain.push_back(&error);
  try {
    // Does nothing when no exception is nested, which ends the recursion. A nested exception not
    // derived from std::exception also ends the chain, leaving its wrapper as the innermost entry.
    std::rethrow_if_nested(error);
  } catch (const std::exception& inner) {
    collect(inner, chain);
  } catch (...) {
  }
}

std::string kind_of(const std::exception& error) {
  if (const auto* e = dynamic_cast<const Error*>(&error)) return e->kind();
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "MemoryError";
  if (dynamic_cast<const std::out_of_range*>(&error)) return "KeyError";
  return "Error";
}

}  // namespace

const std::exception& innermost(const std::exception& error) {
  std::vector<const std::exception*> chain;
  collect(error, chain);
  return *chain.back();
}

std::string describe(const std::exception& error) {
  std::vector<const std::exception*> chain;
  collect(error, chain);
  const std::exception& inner = *chain.back();
  std::string report = kind_of(inner) + ": " + inner.what() + "\n";
  // Skips the innermost entry, already written: ValueError("bad") inside Context("loading") gives
  // "ValueError: bad", then "  while loading".
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    report += "  while ";
    report += (*it)->what();
    report += "\n";
  }
  return report;
}

}  // namespace platform
