#include "shell/ThumbnailService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <iterator>

namespace shell {

namespace {
constexpr qint64 kDefaultCacheBytes = 256ll << 20;
// The GUI thread's share of one event-loop turn for storing finished thumbnails and telling
// the lists: the rest waits for the next turn, after input and paint.
constexpr int kDeliveriesPerTurn = 24;
constexpr qint64 kDeliveryBudgetNs = 5'000'000;

ThumbnailService* gInstance = nullptr;

int costKiB(const QImage& image) { return int(qMax<qint64>(1, image.sizeInBytes() / 1024)); }

// A picture of size full fitted into box keeping its aspect, never enlarged.
QSize fitInto(QSize full, QSize box) {
  if (full.width() <= box.width() && full.height() <= box.height()) return full;
  const double scale = qMin(double(box.width()) / full.width(), double(box.height()) / full.height());
  return QSize(qBound(1, qRound(full.width() * scale), box.width()),
               qBound(1, qRound(full.height() * scale), box.height()));
}

struct ProviderSlot {
  QMutex lock;
  std::shared_ptr<const ThumbnailService::Provider> provider;
  ThumbnailService::Claims claims;
};
ProviderSlot& providerSlot() {
  static ProviderSlot slot;
  return slot;
}

// The provider's answer, fitted into the box; a failing provider declines.
bool provide(const std::shared_ptr<const ThumbnailService::Provider>& provider, const ThumbnailKey& key,
             QImage& image) {
  if (!provider) return false;
  try {
    if (!(*provider)(key.path, key.size.width(), key.size.height(), image) || image.isNull()) return false;
    image = ThumbnailService::fitted(std::move(image), key.size);
    return !image.isNull();
  } catch (...) {
    return false;
  }
}

struct ReaderLoad {
  QMutex lock;
  bool started = false;
  std::atomic<bool> done{false};
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};
ReaderLoad& readerLoad() {
  static ReaderLoad load;
  return load;
}
}  // namespace

QString ThumbnailKey::id() const {
  return QStringLiteral("%1x%2@%3|").arg(size.width()).arg(size.height()).arg(mtime) + path;
}

// ---------------------------------------------------------------- the queue

bool ThumbnailService::JobQueue::worse(const Entry& a, const Entry& b) {
  return a.priority != b.priority ? a.priority < b.priority : a.seq > b.seq;
}

void ThumbnailService::JobQueue::pushEntry(const QString& id, const Job& job) {
  FHeap.push_back(Entry{job.priority, job.seq, id});
  std::push_heap(FHeap.begin(), FHeap.end(), worse);
}

void ThumbnailService::JobQueue::push(const QString& id, const Job& job) {
  FJobs.insert(id, job);
  pushEntry(id, job);
}

bool ThumbnailService::JobQueue::raise(const QString& id, qint64 priority, const void* owner) {
  auto it = FJobs.find(id);
  if (it == FJobs.end()) return false;
  it->owner = owner;
  if (priority > it->priority) {
    it->priority = priority;
    pushEntry(id, *it);
    if (FHeap.size() > 2 * size_t(FJobs.size()) + 64) rebuild();
  }
  return true;
}

bool ThumbnailService::JobQueue::pop(QString& id, Job& job) {
  while (!FHeap.empty()) {
    std::pop_heap(FHeap.begin(), FHeap.end(), worse);
    Entry top = std::move(FHeap.back());
    FHeap.pop_back();
    auto it = FJobs.find(top.id);
    if (it == FJobs.end() || it->priority != top.priority || it->seq != top.seq) continue;  // stale
    id = std::move(top.id);
    job = *it;
    FJobs.erase(it);
    return true;
  }
  return false;
}

void ThumbnailService::JobQueue::dropOwner(const void* owner) {
  for (auto it = FJobs.begin(); it != FJobs.end();) it = it->owner == owner ? FJobs.erase(it) : std::next(it);
  if (FHeap.size() > 2 * size_t(FJobs.size()) + 64) rebuild();
}

void ThumbnailService::JobQueue::clear() {
  FJobs.clear();
  FHeap.clear();
}

void ThumbnailService::JobQueue::rebuild() {
  FHeap.clear();
  FHeap.reserve(size_t(FJobs.size()));
  for (auto it = FJobs.cbegin(); it != FJobs.cend(); ++it)
    FHeap.push_back(Entry{it->priority, it->seq, it.key()});
  std::make_heap(FHeap.begin(), FHeap.end(), worse);
}

// ---------------------------------------------------------------- the service

ThumbnailService::ThumbnailService(int threads, QObject* parent) : QObject(parent) {
  FMaxReaders = threads > 0 ? threads : qMax(1, QThread::idealThreadCount());
  FPool.setMaxThreadCount(FMaxReaders);
  FPool.setExpiryTimeout(5000);
  // The provider's thread stays: what the provider sets up on it (its readers) is kept.
  FProviderPool.setMaxThreadCount(1);
  FProviderPool.setExpiryTimeout(-1);
  FCache.setMaxCost(int(kDefaultCacheBytes / 1024));
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &ThumbnailService::stopWorkers);
}

ThumbnailService::~ThumbnailService() {
  // The workers finish what they hold before the object goes; their results are dropped.
  stopWorkers();
  if (gInstance == this) gInstance = nullptr;
}

void ThumbnailService::stopWorkers() {
  FStopping = true;
  {
    QMutexLocker lock(&FMutex);
    FProviderQueue.clear();
    FReaderQueue.clear();
  }
  FPool.waitForDone();
  FProviderPool.waitForDone();
}

ThumbnailService& ThumbnailService::instance() {
  if (!gInstance) gInstance = new ThumbnailService(0, QCoreApplication::instance());
  return *gInstance;
}

void ThumbnailService::setProvider(Provider provider, Claims claims) {
  auto shared = provider ? std::make_shared<const Provider>(std::move(provider)) : nullptr;
  ProviderSlot& slot = providerSlot();
  QMutexLocker lock(&slot.lock);
  slot.provider = std::move(shared);
  slot.claims = std::move(claims);
}

bool ThumbnailService::providerClaims(const QString& path) {
  ProviderSlot& slot = providerSlot();
  QMutexLocker lock(&slot.lock);
  return slot.provider && (!slot.claims || slot.claims(path));
}

ThumbnailService::SharedProvider ThumbnailService::currentProvider() {
  ProviderSlot& slot = providerSlot();
  QMutexLocker lock(&slot.lock);
  return slot.provider;
}

bool ThumbnailService::hasProvider() { return bool(currentProvider()); }

ThumbnailService::State ThumbnailService::state(const ThumbnailKey& key) const {
  const QString id = key.id();
  if (FCache.contains(id)) return State::Ready;
  if (FFailed.contains(id)) return State::Failed;
  QMutexLocker lock(&FMutex);
  return FProviderQueue.contains(id) || FReaderQueue.contains(id) || FRunning.contains(id) ? State::Waiting
                                                                                           : State::None;
}

QImage ThumbnailService::cached(const ThumbnailKey& key) const {
  const QImage* image = FCache.object(key.id());
  return image ? *image : QImage();
}

void ThumbnailService::request(const ThumbnailKey& key, qint64 priority, const void* owner) {
  if (FStopping || key.path.isEmpty() || key.size.isEmpty()) return;
  const QString id = key.id();
  if (FCache.contains(id) || FFailed.contains(id)) return;
  const bool provider = providerClaims(key.path);
  QMutexLocker lock(&FMutex);
  if (FRunning.contains(id) || FProviderQueue.raise(id, priority, owner) ||
      FReaderQueue.raise(id, priority, owner))
    return;
  (provider ? FProviderQueue : FReaderQueue).push(id, Job{key, priority, ++FSeq, owner});
  startWorkersLocked();
}

void ThumbnailService::cancel(const void* owner) {
  QMutexLocker lock(&FMutex);
  FProviderQueue.dropOwner(owner);
  FReaderQueue.dropOwner(owner);
}

void ThumbnailService::hold() {
  QMutexLocker lock(&FMutex);
  ++FHolds;
}

void ThumbnailService::resume() {
  QMutexLocker lock(&FMutex);
  if (FHolds > 0) --FHolds;
  startWorkersLocked();
}

bool ThumbnailService::held() const {
  QMutexLocker lock(&FMutex);
  return FHolds > 0;
}

void ThumbnailService::startWorkersLocked() {
  if (FHolds > 0 || FStopping) return;
  // The readers' plugins are loaded on a worker before anything on the GUI thread needs them.
  if (!imageReadersLoaded()) loadImageReaders();
  if (!FProviderActive && FProviderQueue.size() > 0) {
    FProviderActive = true;
    FProviderPool.start([this] { providerLoop(); });
  }
  while (FReaders < FMaxReaders && FReaders < FReaderQueue.size()) {
    ++FReaders;
    FPool.start([this] { readerLoop(); });
  }
}

void ThumbnailService::readerLoop() {
  for (;;) {
    QString id;
    Job job;
    {
      QMutexLocker lock(&FMutex);
      if (FStopping || FHolds > 0 || !FReaderQueue.pop(id, job)) {
        --FReaders;
        return;
      }
      FRunning.insert(id);
    }
    const QImage image = makeThumbnail(job.key.path, job.key.size);
    QMutexLocker lock(&FMutex);
    const bool post = finishedLocked(id, job.key, image);
    lock.unlock();
    if (post) postDelivery();
  }
}

void ThumbnailService::providerLoop() {
  for (;;) {
    QString id;
    Job job;
    {
      QMutexLocker lock(&FMutex);
      if (FStopping || FHolds > 0 || !FProviderQueue.pop(id, job)) {
        FProviderActive = false;
        return;
      }
      FRunning.insert(id);
    }
    QImage image;
    const bool drawn = provide(currentProvider(), job.key, image);
    QMutexLocker lock(&FMutex);
    if (drawn) {
      const bool post = finishedLocked(id, job.key, image);
      lock.unlock();
      if (post) postDelivery();
      continue;
    }
    // Declined: the readers make it, in the same turn of the lock so no request slips between.
    FRunning.remove(id);
    if (FStopping) continue;
    FReaderQueue.push(id, job);
    startWorkersLocked();
  }
}

bool ThumbnailService::finishedLocked(const QString& id, const ThumbnailKey& key, const QImage& image) {
  FDone.push_back(Done{id, key, image});
  if (FDeliveryPosted) return false;
  FDeliveryPosted = true;
  return true;
}

void ThumbnailService::postDelivery() {
  QMetaObject::invokeMethod(this, &ThumbnailService::deliver, Qt::QueuedConnection);
}

void ThumbnailService::deliver() {
  QElapsedTimer clock;
  clock.start();
  std::deque<Done> batch;
  {
    QMutexLocker lock(&FMutex);
    const size_t n = qMin<size_t>(FDone.size(), kDeliveriesPerTurn);
    std::move(FDone.begin(), FDone.begin() + n, std::back_inserter(batch));
    FDone.erase(FDone.begin(), FDone.begin() + n);
  }
  while (!batch.empty() && clock.nsecsElapsed() < kDeliveryBudgetNs) {
    Done done = std::move(batch.front());
    batch.pop_front();
    store(done.id, done.image);
    {
      QMutexLocker lock(&FMutex);
      FRunning.remove(done.id);
    }
    emit ready(done.key.path, done.key.size);
  }
  QMutexLocker lock(&FMutex);
  std::move(batch.rbegin(), batch.rend(), std::front_inserter(FDone));
  if (FDone.empty()) {
    FDeliveryPosted = false;
    return;
  }
  // Posted anew, the rest comes after what is already waiting in the event queue.
  lock.unlock();
  postDelivery();
}

void ThumbnailService::store(const QString& id, const QImage& image) {
  if (image.isNull()) {
    FFailed.insert(id);
  } else {
    FCache.insert(id, new QImage(image), costKiB(image));
  }
}

QImage ThumbnailService::thumbnailSync(const QString& path, QSize size) {
  const QFileInfo info(path);
  const ThumbnailKey key{path, size, info.lastModified().toMSecsSinceEpoch()};
  if (QImage image = cached(key); !image.isNull()) return image;
  QImage image;
  if (!provide(currentProvider(), key, image)) image = makeThumbnail(path, size);
  if (!image.isNull()) store(key.id(), image);
  return image;
}

QImage ThumbnailService::makeThumbnail(const QString& path, QSize box) {
  if (box.isEmpty()) return QImage();
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  QSize full = reader.size();
  // Asked only of a file whose header was read: a reader that failed on it may give no format.
  const bool header = full.isValid() && !full.isEmpty();
  const QImage::Format stored = header ? reader.imageFormat() : QImage::Format_Invalid;
  const bool palette =
      stored == QImage::Format_Mono || stored == QImage::Format_MonoLSB || stored == QImage::Format_Indexed8;
  if (header && !palette) {
    // The reader scales before it turns the image.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (turned) full.transpose();
    const QSize fit = fitInto(full, box);
    reader.setScaledSize(turned ? fit.transposed() : fit);
  }
  return fitted(reader.read(), box);
}

QImage ThumbnailService::fitted(QImage image, QSize box) {
  if (image.isNull() || box.isEmpty()) return QImage();
  auto paintReady = [](QImage& picture) {
    const QImage::Format format =
        picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (picture.format() != format) picture = picture.convertToFormat(format);
  };
  const QSize fit = fitInto(image.size(), box);
  if (fit != image.size()) {
    // Palette pixels lose their colours when scaled: 32-bit first.
    paintReady(image);
    image = image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  paintReady(image);
  return image;
}

void ThumbnailService::loadImageReaders(QObject* context, std::function<void()> then) {
  ReaderLoad& load = readerLoad();
  {
    QMutexLocker lock(&load.lock);
    if (!load.done) {
      if (context && then) load.waiting.emplace_back(context, std::move(then));
      if (load.started) return;
      load.started = true;
      QThreadPool::globalInstance()->start([] {
        // Listing the formats loads every image plugin.
        QImageReader::supportedImageFormats();
        ReaderLoad& loaded = readerLoad();
        QMutexLocker done(&loaded.lock);
        loaded.done = true;
        // Whether each caller is still there is asked on the GUI thread, where they are deleted.
        if (QCoreApplication* app = QCoreApplication::instance())
          QMetaObject::invokeMethod(
              app,
              [waiting = std::move(loaded.waiting)] {
                for (const auto& [who, call] : waiting)
                  if (who) call();
              },
              Qt::QueuedConnection);
        loaded.waiting.clear();
      });
      return;
    }
  }
  if (context && then) QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
}

bool ThumbnailService::imageReadersLoaded() { return readerLoad().done; }

void ThumbnailService::setCacheLimit(qint64 bytes) { FCache.setMaxCost(int(qMax<qint64>(1, bytes / 1024))); }

void ThumbnailService::clear() {
  FCache.clear();
  FFailed.clear();
  QMutexLocker lock(&FMutex);
  FProviderQueue.clear();
  FReaderQueue.clear();
}

void ThumbnailService::forgetUnder(const QString& folder) {
  if (folder.isEmpty()) return;
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  auto inFolder = [&](const QString& id) {
    const QString path = id.mid(id.indexOf(QLatin1Char('|')) + 1);
    return path.startsWith(prefix) && path.indexOf(QLatin1Char('/'), prefix.size()) < 0;
  };
  for (const QString& id : FCache.keys())
    if (inFolder(id)) FCache.remove(id);
  for (auto it = FFailed.begin(); it != FFailed.end();)
    it = inFolder(*it) ? FFailed.erase(it) : std::next(it);
}

int ThumbnailService::waitingCount() const {
  QMutexLocker lock(&FMutex);
  return FProviderQueue.size() + FReaderQueue.size() + int(FRunning.size());
}

bool ThumbnailService::isIdle() const { return waitingCount() == 0; }

bool ThumbnailService::waitForIdle(int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (isIdle()) return true;
    if (clock.elapsed() > timeoutMs) return false;
    QThread::msleep(1);
  }
}

}  // namespace shell
