#include "VM_DecodeAhead.h"

#include <sys/stat.h>

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <chrono>

#include "VM_DM_Image.h"
#include "VM_DM_Unit.h"
#include "VM_JpegShow.h"
#include "VM_LoadPump.h"
#include "VM_Navigation.h"
#include "VM_PictureHeader.h"
#include "gr32/GR32.h"
#include "gr32/GR32_Memory.h"
#include "imaging/ImagingInit.h"

namespace viewer {

namespace {

// The direction of the step whose open is running.
std::optional<TImagePreAndNext> gStepping;

std::function<double()>& MemoryProbe() {
  static std::function<double()> probe;
  return probe;
}

// Formats read here as the plain open reads them: the JPEG module for ".JPG", the bitmap's own
// loader for the rest, all with a header that gives the size before anything is decoded.
bool Preparable(const QString& ext) {
  static const QStringList formats = {QStringLiteral(".JPG"), QStringLiteral(".PNG"), QStringLiteral(".BMP"),
                                      QStringLiteral(".PSD"), QStringLiteral(".TGA"), QStringLiteral(".PCX"),
                                      QStringLiteral(".PCC")};
  return formats.contains(ext);
}

// Of the memory the rule allows, the share a picture decoded ahead may bring the process to: the
// rest is for what the window takes afterwards.
constexpr double kAheadShare = 0.95;

}  // namespace

double PictureMemoryRule(double pictureBytes) { return 2.2 * pictureBytes + 80e6; }

TDecodeAhead::TStep::TStep(TImagePreAndNext type) {
  // First walks on as next does, last as previous.
  gStepping = type == ipnStart ? ipnNext : type == ipnEnd ? ipnPre : type;
}

TDecodeAhead::TStep::~TStep() { gStepping.reset(); }

TDecodeAhead& TDecodeAhead::Of(TVM_DM& controller) {
  static QPointer<TDecodeAhead> one;
  if (!one || one->parent() != &controller) one = new TDecodeAhead(&controller);
  return *one;
}

TDecodeAhead::TDecodeAhead(QObject* owner) : QObject(owner) {}

TDecodeAhead::~TDecodeAhead() {
  for (TWorker& w : FWorkers) w.Job->Cancelled = true;
  for (TWorker& w : FWorkers) w.Thread.join();
}

void TDecodeAhead::SetMemoryInUse(std::function<double()> probe) { MemoryProbe() = std::move(probe); }

double TDecodeAhead::MemoryInUse() {
  if (MemoryProbe()) return MemoryProbe()();
  return double(gr32::ResidentBytes()) - double(gr32::KeptPixelBytes());
}

std::optional<TDecodeAhead::TStamp> TDecodeAhead::StampOf(const QString& path) {
  struct stat s;
  if (::stat(QFile::encodeName(path).constData(), &s) != 0 || !S_ISREG(s.st_mode)) return std::nullopt;
  return TStamp{qint64(s.st_size), qint64(s.st_mtim.tv_sec), qint64(s.st_mtim.tv_nsec), qint64(s.st_ino),
                qint64(s.st_dev)};
}

QString TDecodeAhead::Prepared() const {
  return FJob && FJob->HandedOver && FJob->Picture ? FJob->Path : QString();
}

bool TDecodeAhead::Reading() const { return FJob && !FJob->HandedOver; }

std::unique_ptr<gr32::TBitmap32> TDecodeAhead::Opening(const QString& path, bool imageView, bool* aborted) {
  FDirection = gStepping;
  ++FOpens;
  if (aborted) *aborted = false;
  if (const std::shared_ptr<TJob> job = FJob;
      job && !job->Done && imageView && job->Path == path && StampOf(path) == job->Stamp) {
    // Still being read: the rest of that read comes sooner than a read from the start. The
    // window repaints meanwhile, and Esc ends the open as it ends a load.
    TLoadPump pump;
    while (!job->Done) {
      if (pump()) {
        if (aborted) *aborted = true;
        Drop();
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Finished but not handed over yet: the key came before the queued call.
  if (FJob && FJob->Done && !FJob->HandedOver) Arrived(FJob);
  std::unique_ptr<gr32::TBitmap32> picture;
  if (imageView && !Prepared().isEmpty() && FJob->Path == path && StampOf(path) == FJob->Stamp) {
    picture = std::move(FJob->Picture);
    ++FTaken;
  }
  Drop();
  return picture;
}

void TDecodeAhead::Settled(const QString& path) {
  const quint64 open = FOpens;
  QTimer::singleShot(0, this, [this, open, path] {
    if (open == FOpens) Prepare(path);
  });
}

void TDecodeAhead::Drop() {
  if (FJob) FJob->Cancelled = true;
  FJob.reset();
  JoinFinished();
}

void TDecodeAhead::JoinFinished() {
  for (auto w = FWorkers.begin(); w != FWorkers.end();) {
    if (w->Job->Done) {
      w->Thread.join();
      w = FWorkers.erase(w);
    } else {
      ++w;
    }
  }
}

void TDecodeAhead::Prepare(const QString& shown) {
  JoinFinished();
  IVM_ImageView* view = VM_DM ? VM_DM->Views.ImageView : nullptr;
  if (!FDirection || !image::InImageView() || !view || view->Bitmap().Empty() ||
      VM_DM->FOrijinal_FilePath != shown)
    return;
  const QString next = NeighbourImage(*FDirection, shown);
  if (next.isEmpty() || next == shown) return;
  if (FJob && FJob->Path == next) return;  // its file is checked when it is used
  Drop();
  const QString ext = image::UpperExt(next);
  image::TPictureHeader header;
  if (!Preparable(ext) || TVM_DM::GetExt(next) != ext || !image::ReadPictureHeader(next, ext, header)) return;
  const double needed = 4.0 * header.UprightWidth() * header.UprightHeight();
  const double shownBytes = 4.0 * view->Bitmap().Width() * view->Bitmap().Height();
  if (MemoryInUse() + needed > kAheadShare * PictureMemoryRule(shownBytes)) return;
  const std::optional<TStamp> stamp = StampOf(next);
  if (!stamp) return;

  auto job = std::make_shared<TJob>();
  job->Path = next;
  job->Ext = ext;
  job->Stamp = *stamp;
  FJob = job;
  FWorkers.push_back({std::thread([this, job] {
                        Read(job);
                        job->Done = true;
                        // The object lives until this thread has been joined.
                        QMetaObject::invokeMethod(
                            this, [this, job] { Arrived(job); }, Qt::QueuedConnection);
                      }),
                      job});
}

void TDecodeAhead::Read(const std::shared_ptr<TJob>& job) {
  imaging::InitializeImaging();
  try {
    auto picture = std::make_unique<gr32::TBitmap32>();
    bool read;
    if (job->Ext == QLatin1String(".JPG")) {
      TJpegShow jpeg(job->Path);
      read = jpeg.ReadFirst(*picture, [&job] { return job->Cancelled.load(); });
    } else {
      picture->LoadFromFile(image::NativePath(job->Path));
      if (!picture->Empty()) image::Orient(*picture, image::FileOrientation(job->Path));
      read = !picture->Empty();
    }
    if (read && !job->Cancelled) job->Picture = std::move(picture);
  } catch (const std::exception&) {
    // Nothing prepared: the open reads the file and reports what is wrong with it.
  }
  imaging::FinalizeImaging();
}

void TDecodeAhead::Arrived(const std::shared_ptr<TJob>& job) {
  if (job->HandedOver) return;
  job->HandedOver = true;
  JoinFinished();
  if (job != FJob) return;
  IVM_ImageView* view = VM_DM ? VM_DM->Views.ImageView : nullptr;
  if (!job->Picture || !view) {
    FJob.reset();
    return;
  }
  // Now that it is in memory: blocks kept for later pictures go first, then the picture itself
  // when the process is still above the rule.
  const double rule = PictureMemoryRule(4.0 * view->Bitmap().Width() * view->Bitmap().Height());
  gr32::ReleaseKeptPixels(size_t(0.9 * rule));
  if (MemoryInUse() > kAheadShare * rule) FJob.reset();
}

}  // namespace viewer
