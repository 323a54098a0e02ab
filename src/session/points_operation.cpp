/*
 * Carries out one points job for a controller. Start lends the line to the backup machine (for a
 * backup or a preview) or to the restore machine, and both were built to call back through this
 * object's PointJob overrides. Reads end in OnPointsRead, which saves a file or reports a preview,
 * and a restore ends in OnRestoreFinished. Each end counts the points for the reporter, then End
 * stops the timer, resets the machine, returns the lease and reports the exit code. Interrupt
 * reports a restore cut short from the writes acknowledged so far.
 */
#include "session/points_operation.h"

#include <algorithm>
#include <istream>
#include <string>
#include <vector>

#include "backup/backup_file.h"
#include "backup/backup_machine.h"
#include "backup/restore_machine.h"
#include "base/text_format.h"
#include "package/transfer_source.h"

namespace tw {

bool LoadUpdateContract(const Package& package, LogOutput& log, const UpdateRecord& record,
                        const DeviceInfo& device, ContractDocument& contract,
                        std::optional<SourceAlert>& alert) {
    // Cleared first: only a failure to open the member sets it, so every other failure returns
    // with none.
    alert.reset();
    ZipArchive* archive = package.Archive();
    // Without an archive the member name would be taken for a file path.
    if (!archive) return false;
    TransferSource source;
    std::wstring password = package.Password();
    if (!source.Open(archive, record.contractMember, &password, true, log, kContractLimit)) {
        alert = source.Alert();
        return false;
    }
    // The contract is emptied only once the member is open, so a failed open leaves it as it was.
    ResetContractDocument(contract);
    // Read in one piece at its size (the copy is no larger than the limit), never grown.
    std::istream* in = source.Stream();
    std::string text;
    // A failed seek puts the stream in its fail state, so `loaded` is false. A size above the
    // limit leaves `text` empty for LoadContractText to judge.
    if (in && in->seekg(0, std::ios::end)) {
        const std::streamoff size = in->tellg();
        if (size >= 0 && size <= kContractLimit && in->seekg(0)) {
            text.resize(static_cast<std::size_t>(size));
            in->read(text.data(), size);
        }
    }
    const bool loaded = in && *in && LoadContractText(text, contract, device);
    // Every path that got past the open closes the source, whether or not the text loaded.
    source.Close();
    return loaded;
}

PointsOperation::PointsOperation(ControllerSession& session, Reporter& reporter)
    : session_(session),
      reporter_(reporter),
      backupMachine_(
          std::make_unique<BackupMachine>(session.Context(), static_cast<PointJob&>(*this))),
      restoreMachine_(
          std::make_unique<RestoreMachine>(session.Context(), static_cast<PointJob&>(*this))) {}

PointsOperation::~PointsOperation() = default;

void PointsOperation::Start(const PointsJob& job) {
    job_ = job;
    // A preview never counts as restoring, so Interrupt reports nothing for it.
    restoring_ = job.restore && !job.preview;
    writeSent_ = false;
    secondCycle_ = false;
    written_.clear();
    unanswered_.reset();
    // A preview reads what the restore would write: the restore machine never takes the line.
    lease_ = restoring_ ? session_.Hold(*restoreMachine_) : session_.Hold(*backupMachine_);
}

bool PointsOperation::Interrupt() {
    // Only a real restore that has sent at least one write is reported. restoring_ is cleared
    // either way, so a second call returns false.
    const bool cutShort = restoring_ && writeSent_;
    restoring_ = false;
    if (!cutShort) return false;
    PointsCount count = RestoreCount();
    count.interrupted = true;
    // `done` counts acknowledged writes. With 12 points selected, 5 acknowledged and the sixth
    // awaiting its reply, done is 5 and the sixth is the unanswered one.
    count.done = static_cast<unsigned>(written_.size());
    reporter_.Line(2, Said(secondCycle_ ? TextId::SecondPassCut : TextId::PartlyRestored,
                           count.done, count.selected));
    // Its reply may have been on its way: neither counted as taken nor as refused.
    if (unanswered_ && !written_.count(unanswered_->id)) {
        count.unanswered = unanswered_->id;
        reporter_.Line(2, Said(TextId::WriteUnanswered, unanswered_->id, unanswered_->name));
    }
    reporter_.OnPointsCounted(count);
    return true;
}

void PointsOperation::End(ProtocolMachine& machine, ExitCode code) {
    // The timer is stopped and the machine reset before the lease goes back, and the reporter
    // hears the exit code last.
    session_.StopTimeout();
    machine.Run(MachineEvent::Reset);
    lease_.Return();
    reporter_.OnFinished(code);
}

void PointsOperation::OnPointsRead(ContractDocument& read) {
    if (job_.preview)
        ShowPreview(read);
    else
        SaveBackup(read);
}

void PointsOperation::SaveBackup(ContractDocument& document) {
    reporter_.Line(0, TextId::BackupFinished);
    const DeviceInfo& device = session_.Known().device;
    // The saved file records the connected device's model and database revision, together with the
    // contract's version and languages.
    document.model = device.model;
    document.databaseRevision = device.databaseVersion;
    document.contractVersion = job_.contract.contractVersion;
    document.languages = job_.contract.languages;
    const SaveResult saved = SaveBackupFile(reporter_, document, device, job_.path);
    if (!saved.saved) reporter_.Line(2, saved.message);
    PointsCount count;
    count.file = job_.path;
    count.selected = static_cast<unsigned>(job_.selection.CountIn(job_.contract));
    count.done = saved.saved ? saved.pointCount : 0;
    count.saved = saved.saved;
    reporter_.OnPointsCounted(count);
    End(*backupMachine_, saved.saved ? ExitCode::Success : ExitCode::Failure);
}

std::vector<const PointRecord*> PointsOperation::SelectedWithoutValue() const {
    std::vector<const PointRecord*> skipped;
    for (const PointRecord& p : job_.restoreDocument.pointsWithoutValue)
        if (job_.selection.Contains(p)) skipped.push_back(&p);
    return skipped;
}

PointsCount PointsOperation::RestoreCount() const {
    PointsCount count;
    count.restore = true;
    count.file = job_.path;
    // A restore counts its selection among the backup file's points, not the update contract's.
    count.selected = static_cast<unsigned>(job_.selection.CountIn(job_.restoreDocument));
    count.withoutValue = static_cast<unsigned>(SelectedWithoutValue().size());
    return count;
}

void PointsOperation::SayPointsWithoutValue() {
    const std::vector<const PointRecord*> skipped = SelectedWithoutValue();
    if (skipped.empty()) return;
    reporter_.Line(2, Said(TextId::PointsNotRestored, static_cast<unsigned>(skipped.size())));
    for (const PointRecord* p : skipped)
        reporter_.Line(2, Said(TextId::PointWithoutValue, p->id, p->name));
}

void PointsOperation::ShowPreview(const ContractDocument& read) {
    const RestorePreview preview = PreviewRestore(job_.restoreDocument, read, job_.selection);
    for (const PointChange& c : preview.changes)
        reporter_.Line(0,
                       Said(TextId::PreviewPointChange, Printable(c.name), c.id,
                            PointValueText(c.type, c.controller), PointValueText(c.type, c.file)));
    // Each was said as its read was refused.
    if (!preview.unread.empty())
        reporter_.Line(
            2, Said(TextId::PreviewIncomplete, static_cast<unsigned>(preview.unread.size())));
    // What the restore would say of them at its end.
    SayPointsWithoutValue();
    reporter_.Line(2, Said(TextId::PreviewFinished, static_cast<unsigned>(preview.changes.size()),
                           preview.selected));
    reporter_.OnPreviewed(job_.path, preview);
    // Any point whose read was refused fails the preview, even when every other point was
    // compared.
    End(*backupMachine_, preview.unread.empty() ? ExitCode::Success : ExitCode::Failure);
}

void PointsOperation::OnRestoreFinished() {
    restoring_ = false;
    // Points the file holds no value for were never written: say so.
    SayPointsWithoutValue();
    reporter_.Line(2, TextId::RestoreFinished);
    PointsCount count = RestoreCount();
    // Points still in the restore queue at the end are the failed ones, and `done` is the rest,
    // floored at zero: 40 selected with 3 failed gives 37, and 3 selected with 5 failed gives 0.
    count.failed = static_cast<unsigned>(restoreMachine_->Queue().size());
    count.done = count.selected - std::min(count.selected, count.failed);
    reporter_.OnPointsCounted(count);
    // Points the controller still refused when the passes ran out leave the job undone.
    End(*restoreMachine_, count.failed == 0 ? ExitCode::Success : ExitCode::Failure);
}

}  // namespace tw
