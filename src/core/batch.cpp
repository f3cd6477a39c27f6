/*
 * Drives one operation over several ESCs from a single waiting thread. AskEach posts a call to the
 * members' own threads and collects the answers, so a presenter is reached only through its
 * member's post. run() chains such rounds: the selected ESC's request, every member's plan, one
 * question to the user, then the prepare and write rounds, which take only the members that the
 * step before let through. The summary's lines are filled in along the way. copySettings is two
 * rounds without a question.
 */
#include "core/batch.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "base/lang_table.h"
#include "core/latch.h"
#include "core/main_controller.h"

namespace velmora {

namespace {

// Runs call(presenter, member index) on each member of which, on its own thread, and waits at most
// limitMs for all of them. A member that answers later is not waited for: late, when given, runs
// on its thread instead (it lets go of what call took). Everything the calls use is copied into
// them, since a late one may run after the batch has returned.
template <typename T>
std::vector<std::optional<T>> AskEach(const std::vector<BatchMember>& members,
                                      const std::vector<int>& which, uint32_t limitMs,
                                      std::function<T(MainController&, int)> call,
                                      std::function<void(MainController&)> late = {}) {
    // Held through shared_ptr by the batch and by the posted calls, so a late call still finds its
    // mutex after AskEach has returned. got has one slot per entry of which, by position: with
    // which = {2, 5}, member 5 answers in got[1].
    struct Shared {
        explicit Shared(size_t n) : got(n), latch(n) {}
        std::mutex mutex;
        std::vector<std::optional<T>> got;
        bool over = false;
        Latch latch;
    };
    // Counts down once its call has run, or once the call is dropped unrun (a member's worker
    // stopped as its adaptor went): no batch waits out its limit for a call that never comes.
    struct Part {
        explicit Part(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
        ~Part() { shared->latch.countDown(); }
        Part(const Part&) = delete;
        Part& operator=(const Part&) = delete;
        std::shared_ptr<Shared> shared;
    };
    auto shared = std::make_shared<Shared>(which.size());
    for (size_t k = 0; k < which.size(); ++k) {
        const int i = which[k];
        auto part = std::make_shared<Part>(shared);
        members[static_cast<size_t>(i)].post([part, k, i, call, late](MainController& c) mutable {
            // The call runs even after the limit, since over is looked at only afterwards; so a
            // late write can still change its ESC, and a late preparation leaves something for
            // late to let go of.
            T value = call(c, i);
            Shared& s = *part->shared;
            {
                const std::lock_guard lock(s.mutex);
                if (s.over) {
                    if (late) late(c);
                    return;
                }
                s.got[k] = std::move(value);
            }
            // Counts down now rather than when the queue destroys the function. It comes after the
            // lock's block because dropping the last Part may destroy the mutex along with Shared.
            part.reset();
        });
    }
    shared->latch.wait(limitMs);
    const std::lock_guard lock(shared->mutex);
    shared->over = true;
    return shared->got;
}

// One ESC's line of the question or the summary; a result told in several lines reads on one.
QString LineText(const QString& name, const QString& esc, QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // One arg() with all the texts fills the places in a single pass, so a "%1" inside a name or
    // text is not replaced again.
    return esc.isEmpty() ? QStringLiteral("%1: %2").arg(name, text)
                         : QStringLiteral("%1 (%2): %3").arg(name, esc, text);
}

}  // namespace

BatchWords BatchWordsOf(const LangTable& lang) {
    const BatchWords english;
    auto text = [&lang](const char* key, const QString& fallback) {
        return lang.text(QLatin1String(key), fallback);
    };
    BatchWords w;
    w.caption = lang.captions().title.isEmpty() ? english.caption : lang.captions().title;
    w.applyQuestion = text("batch_apply_ask", english.applyQuestion);
    w.upgradeQuestion = text("batch_upgrade_ask", english.upgradeQuestion);
    w.notTakingPart = text("batch_not_taking_part", english.notTakingPart);
    w.backupsFirst = text("batch_backups_first", english.backupsFirst);
    w.applyTitle = text("batch_apply_title", english.applyTitle);
    w.upgradeTitle = text("batch_upgrade_title", english.upgradeTitle);
    w.counts = text("batch_counts", english.counts);
    w.noAnswer = text("batch_no_answer", english.noAnswer);
    w.noResult = text("batch_no_result", english.noResult);
    w.source = text("batch_source", english.source);
    w.skipped = text("batch_skipped", english.skipped);
    return w;
}

BatchSummary BatchRunner::applyToOthers(const std::vector<BatchMember>& members, int selected) {
    return run(BatchKind::ApplyToOthers, members, selected);
}

BatchSummary BatchRunner::upgradeAll(const std::vector<BatchMember>& members, int selected) {
    return run(BatchKind::UpgradeAll, members, selected);
}

BatchSummary BatchRunner::run(BatchKind kind, const std::vector<BatchMember>& members,
                              int selected) {
    BatchSummary summary;
    // A selection outside the list ends with an empty summary and no dialog; this also covers an
    // empty list.
    if (selected < 0 || static_cast<size_t>(selected) >= members.size()) return summary;
    const int count = static_cast<int>(members.size());
    summary.lines.resize(members.size());
    for (size_t i = 0; i < members.size(); ++i) summary.lines[i].name = members[i].name;

    // What the selected ESC asks of the others.
    const std::optional<BatchRequest> asked =
        AskEach<BatchRequest>(members, {selected}, limits_.answerMs,
                              [kind](MainController& c, int) { return c.batchRequest(kind); })[0];
    BatchWords words = asked ? asked->words : BatchWords{};
    // A missing answer gets a refusal text of its own, so getting past the check below also means
    // that asked holds a request.
    const QString refusal = asked ? asked->refusal : words.noAnswer;
    if (!refusal.isEmpty()) {
        for (BatchLine& line : summary.lines)
            line.text = LineText(line.name, {}, words.skipped.arg(refusal));
        summary.text = refusal;
        window_.showInfoDialog(summary.text);
        return summary;
    }
    const BatchRequest request = *asked;

    // Each ESC's part: its changes or its way, or why it is left out.
    std::vector<int> all;
    for (int i = 0; i < count; ++i) all.push_back(i);
    std::vector<std::optional<BatchPlan>> plans =
        AskEach<BatchPlan>(members, all, limits_.answerMs,
                           [request](MainController& c, int) { return c.batchPlan(request); });
    std::vector<int> taking;
    QStringList takingLines, skippedLines;
    for (int i = 0; i < count; ++i) {
        std::optional<BatchPlan>& plan = plans[static_cast<size_t>(i)];
        BatchLine& line = summary.lines[static_cast<size_t>(i)];
        // An empty plan stands in for a missing answer, so the lines below need no second case:
        // takesPart is false and esc is empty.
        if (!plan) {
            plan = BatchPlan{};
            plan->text = words.skipped.arg(words.noAnswer);
        } else if (kind == BatchKind::ApplyToOthers && i == selected) {
            plan->takesPart = false;
            plan->text = words.source;
        }
        line.esc = plan->esc;
        line.text = LineText(line.name, line.esc, plan->text);
        if (plan->takesPart) {
            taking.push_back(i);
            takingLines << line.text;
        } else if (!(kind == BatchKind::ApplyToOthers && i == selected)) {
            // The source ESC is left out of the question's list of those not taking part, but it
            // keeps its line in the summary.
            skippedLines << line.text;
        }
    }

    if (!taking.empty()) {
        QStringList question{kind == BatchKind::ApplyToOthers
                                 ? words.applyQuestion.arg(members[selected].name)
                                 : words.upgradeQuestion.arg(request.target)};
        question << takingLines;
        if (!skippedLines.isEmpty()) question << words.notTakingPart << skippedLines;
        question << words.backupsFirst;
        summary.asked = true;
        summary.goAhead = window_.askQuestion(question.join(QLatin1Char('\n')), words.caption);
        // A No leaves with summary.text empty and no summary dialog; the lines still hold the
        // plans' texts, and no member has been prepared yet.
        if (!summary.goAhead) return summary;

        // Phase 1: every ESC's link held and its settings saved (any question asked) before the
        // first byte to any of them.
        std::vector<BatchPlan> chosen;
        for (int i : taking) chosen.push_back(*plans[static_cast<size_t>(i)]);
        // chosen[k] belongs to member taking[k]. AskEach hands the call a member index, so the
        // position is looked up: with taking = {0, 2, 3}, member 2 finds k = 1. Waiting for this
        // round to return keeps phase 2 from starting before every preparation has ended or run
        // out of time.
        const auto prepared = AskEach<BatchPrepared>(
            members, taking, limits_.prepareMs,
            [chosen, taking](MainController& c, int i) {
                const auto k = static_cast<size_t>(std::find(taking.begin(), taking.end(), i) -
                                                   taking.begin());
                return c.batchPrepare(chosen[k]);
            },
            [](MainController& c) { c.batchRelease(); });
        std::vector<int> writing;
        for (size_t k = 0; k < taking.size(); ++k) {
            BatchLine& line = summary.lines[static_cast<size_t>(taking[k])];
            // A member without an answer keeps its initial Skipped result and does not reach phase
            // 2, even if its preparation ends later.
            if (!prepared[k]) {
                line.text = LineText(line.name, line.esc, words.skipped.arg(words.noAnswer));
            } else if (!prepared[k]->goAhead) {
                line.result = prepared[k]->line.result;
                line.text = LineText(line.name, line.esc, prepared[k]->line.text);
            } else {
                writing.push_back(taking[k]);
            }
        }

        // Phase 2: the writes, each on its own member's thread, side by side.
        std::vector<BatchPlan> toWrite;
        for (int i : writing) toWrite.push_back(*plans[static_cast<size_t>(i)]);
        // No late function is given: a result that arrives after the limit is dropped, and the
        // member's line says that the outcome is not known.
        const auto written = AskEach<BatchLine>(
            members, writing,
            kind == BatchKind::ApplyToOthers ? limits_.applyMs : limits_.upgradeMs,
            [toWrite, writing](MainController& c, int i) {
                const auto k = static_cast<size_t>(std::find(writing.begin(), writing.end(), i) -
                                                   writing.begin());
                return c.batchWrite(toWrite[k]);
            });
        for (size_t k = 0; k < writing.size(); ++k) {
            BatchLine& line = summary.lines[static_cast<size_t>(writing[k])];
            if (!written[k]) {
                line.result = BatchLine::Result::Failed;
                line.wroteSomething = true;  // not known: said so
                line.text = LineText(line.name, line.esc, words.noResult);
                continue;
            }
            line.result = written[k]->result;
            line.wroteSomething = written[k]->wroteSomething;
            line.backup = written[k]->backup;
            line.text = LineText(line.name, line.esc, written[k]->text);
        }
    }

    // Indexed by BatchLine::Result, whose order matches the places in words.counts: Confirmed,
    // NotConfirmed, Failed, Skipped. One source ESC and two confirmed others give "2 confirmed, 0
    // not confirmed, 0 failed, 1 skipped". A new result needs a larger array.
    std::array<int, 4> counts{};
    QStringList text;
    for (const BatchLine& line : summary.lines) {
        ++counts[static_cast<size_t>(line.result)];
        text << line.text;
    }
    const QString tally = words.counts.arg(counts[0]).arg(counts[1]).arg(counts[2]).arg(counts[3]);
    text.prepend(
        (kind == BatchKind::ApplyToOthers ? words.applyTitle : words.upgradeTitle).arg(tally));
    summary.text = text.join(QLatin1Char('\n'));
    window_.showInfoDialog(summary.text);
    return summary;
}

// Works in two hops: the settings are read on the thread of member from, then carried as a copy to
// the selected member's thread, so neither presenter touches the other. An index out of range, or
// from equal to selected, ends it without a message.
void BatchRunner::copySettings(const std::vector<BatchMember>& members, int selected, int from) {
    const auto inRange = [&members](int i) {
        return i >= 0 && static_cast<size_t>(i) < members.size();
    };
    if (!inRange(selected) || !inRange(from) || selected == from) return;
    const std::optional<BatchSource> source =
        AskEach<BatchSource>(members, {from}, limits_.answerMs,
                             [](MainController& c, int) { return c.batchSource(); })[0];
    if (!source) return window_.showInfoDialog(BatchWords{}.noAnswer);
    // The bool only gives AskEach a value to store. The answer is not looked at, and a late fill
    // still takes place.
    AskEach<bool>(
        members, {selected}, limits_.answerMs,
        [source = *source, name = members[static_cast<size_t>(from)].name](MainController& c, int) {
            c.fillSettingsFrom(name, source);
            return true;
        });
}

}  // namespace velmora
