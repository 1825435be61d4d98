// A fragment copied out of the run's tables for an output's thread.
#include "run/run.h"

// The view starts as a plain copy with its pointers still on the run's tables; those handled below
// are then turned to this object's own storage. headerNames is not among them, so the names must
// outlive the copy.
RunFragmentCopy::RunFragmentCopy(const RunFragment& fragment) : view_(fragment) {
  const auto rows = static_cast<std::size_t>(fragment.seriesLength > 0 ? fragment.seriesLength : 0);
  identifier_ = fragment.identifier;
  massToken_ = fragment.massToken;
  view_.identifier = identifier_;
  view_.massToken = massToken_;
  auto copy = [rows](auto*& pointer, auto& into) {
    // A table the fragment lacks stays null in the view.
    if (pointer == nullptr) return;
    into.assign(pointer, pointer + rows);
    pointer = into.data();
  };
  copy(view_.corrected, corrected_);
  copy(view_.area, area_);
  copy(view_.clamped, clamped_);
  copy(view_.summed, summed_);
  copy(view_.skipped, skipped_);
  copy(view_.model, model_);
  copy(view_.forwardModel, forwardModel_);
  copy(view_.naturalPattern, naturalPattern_);
  if (fragment.enrichments != nullptr) {
    enrichments_ = *fragment.enrichments;
    view_.enrichments = &enrichments_;
  }
  if (fragment.earlyStops != nullptr) {
    earlyStops_ = *fragment.earlyStops;
    view_.earlyStops = &earlyStops_;
  }
  // Counts the row tables at their full size, the forward model just when present; the enrichments
  // and early stops are left out.
  bytes_ = sizeof(RunFragmentCopy) +
           rows * ((view_.forwardModel != nullptr ? 3 : 2) * sizeof(MassRow) +
                   3 * sizeof(std::array<bool, maxRuns + 1>) + 2 * sizeof(double));
}
