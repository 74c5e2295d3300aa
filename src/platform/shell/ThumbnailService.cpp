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

#include "shell/ThumbnailCache.h"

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

// The provider's answer for a box, fitted into it, and the size it came in; a failing provider
// declines.
bool provide(const std::shared_ptr<const ThumbnailService::Provider>& provider, const QString& path,
             QSize box, QImage& image, QSize& given) {
  if (!provider) return false;
  try {
    if (!(*provider)(path, box.width(), box.height(), image) || image.isNull()) return false;
    given = image.size();
    image = ThumbnailService::fitted(std::move(image), box);
    return !image.isNull();
  } catch (...) {
    return false;
  }
}

// ---- the desktop's thumbnail cache

// Whether Qt's readers take files of this name: one of them that none reads is recorded as
// unreadable (a file of another kind may yet be read by a program that knows it).
bool ReadersKnow(const QString& path) {
  static const QSet<QByteArray> suffixes = [] {
    QSet<QByteArray> known;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) known.insert(format.toLower());
    return known;
  }();
  return suffixes.contains(QFileInfo(path).suffix().toLower().toUtf8());
}

// The file as the cache knows it, when its entries are used for this box (boxes beyond the largest
// folder are not).
ThumbnailCache::Source CacheSource(const ThumbnailKey& key, int& size) {
  size = ThumbnailCache::sizeFor(key.size);
  if (!size) return {};
  ThumbnailCache::Source file = ThumbnailCache::source(key.path);
  return ThumbnailCache::cacheable(file) ? file : ThumbnailCache::Source();
}

// The file is as it was when its picture was read (else what was read is not written down).
bool Unchanged(const ThumbnailCache::Source& before) {
  const ThumbnailCache::Source now = ThumbnailCache::source(before.path);
  return now.valid && now.mtimeNs == before.mtimeNs && now.size == before.size;
}

// What the cache says of the key: true with the thumbnail fitted into the box, or true with a
// null image for a file recorded as unreadable; false when it knows nothing. A folder of larger
// thumbnails serves when the key's own has none.
bool FromCache(const ThumbnailKey& key, QImage& image) {
  int size = 0;
  const ThumbnailCache::Source file = CacheSource(key, size);
  if (!file.valid) return false;
  for (int folder = size; folder <= 1024; folder *= 2) {
    QSize original;
    QImage entry = ThumbnailCache::read(file, folder, &original);
    if (entry.isNull()) continue;
    image = ThumbnailService::fitted(std::move(entry), key.size, original);
    if (!image.isNull()) return true;
  }
  if (!ThumbnailCache::failed(file)) return false;
  image = QImage();
  return true;
}

// The readers' thumbnail of the key, made at the size of the cache's folder for the box and kept
// there (or recorded as unreadable), then fitted into the box. A picture no larger than the
// folder's thumbnails is its own thumbnail, read again sooner than an entry would be: not kept.
QImage MakeAndKeep(const ThumbnailKey& key, bool claimed) {
  int size = 0;
  const ThumbnailCache::Source file = CacheSource(key, size);
  if (!file.valid) return ThumbnailService::makeThumbnail(key.path, key.size);
  QSize original;
  QImage image = ThumbnailService::makeThumbnail(key.path, QSize(size, size), &original);
  const bool reduced = original.width() > size || original.height() > size;
  if (Unchanged(file)) {
    if (!image.isNull() && reduced)
      ThumbnailCache::write(file, size, image, original);
    else if (image.isNull() && (claimed || ReadersKnow(key.path)))
      ThumbnailCache::writeFailure(file);
  }
  return ThumbnailService::fitted(std::move(image), key.size, original);
}

// The provider's thumbnail of the key, asked and kept as the readers' is; false when it declines.
bool ProvideAndKeep(const std::shared_ptr<const ThumbnailService::Provider>& provider,
                    const ThumbnailKey& key, QImage& image) {
  int size = 0;
  const ThumbnailCache::Source file = CacheSource(key, size);
  const QSize box = file.valid ? QSize(size, size) : key.size;
  QSize given;
  if (!provide(provider, key.path, box, image, given)) return false;
  // A picture larger than asked for is taken for the whole one.
  const QSize original = given.width() > box.width() || given.height() > box.height() ? given : QSize();
  if (file.valid && Unchanged(file)) ThumbnailCache::write(file, size, image, original);
  image = ThumbnailService::fitted(std::move(image), key.size, original);
  return !image.isNull();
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

QImage ThumbnailService::largestCached(const QString& path, qint64 mtime) const {
  QImage best;
  const auto ids = FIdsOfPath.constFind(path);
  if (ids == FIdsOfPath.constEnd()) return best;
  const QString stamp = QLatin1Char('@') + QString::number(mtime) + QLatin1Char('|');
  for (const QString& id : *ids) {
    if (!id.contains(stamp)) continue;
    const QImage* image = FCache.object(id);
    if (image && qint64(image->width()) * image->height() > qint64(best.width()) * best.height())
      best = *image;
  }
  return best;
}

QImage ThumbnailService::readFromDisk(const ThumbnailKey& key) {
  if (QImage image = cached(key); !image.isNull()) return image;
  QImage image;
  if (!FromCache(key, image) || image.isNull()) return QImage();
  store(key.id(), image);
  return image;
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
  // The readers look in the desktop's cache first, also for the provider's files.
  FReaderQueue.push(id, Job{key, priority, ++FSeq, owner, provider, false});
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
    QImage image;
    bool known = false;
    if (!job.cacheTried) {
      job.cacheTried = true;
      known = FromCache(job.key, image);
      if (!known && job.claimed) {
        QMutexLocker lock(&FMutex);
        toProviderLocked(id, job);
        continue;
      }
    }
    if (!known) image = MakeAndKeep(job.key, job.claimed);
    QMutexLocker lock(&FMutex);
    const bool post = finishedLocked(id, job.key, image);
    lock.unlock();
    if (post) postDelivery();
  }
}

void ThumbnailService::toProviderLocked(const QString& id, const Job& job) {
  FRunning.remove(id);
  if (FStopping) return;
  FProviderQueue.push(id, job);
  startWorkersLocked();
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
    const bool drawn = ProvideAndKeep(currentProvider(), job.key, image);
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
    job.cacheTried = true;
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
    return;
  }
  FCache.insert(id, new QImage(image), costKiB(image));
  const qsizetype at = id.indexOf(QLatin1Char('|'));
  if (at > 0) FIdsOfPath[id.mid(at + 1)].insert(id);
}

QImage ThumbnailService::thumbnailSync(const QString& path, QSize size) {
  const QFileInfo info(path);
  const ThumbnailKey key{path, size, info.lastModified().toMSecsSinceEpoch()};
  if (QImage image = cached(key); !image.isNull()) return image;
  QImage image;
  if (!FromCache(key, image)) {
    const bool claimed = providerClaims(path);
    if (!claimed || !ProvideAndKeep(currentProvider(), key, image)) image = MakeAndKeep(key, claimed);
  }
  if (!image.isNull()) store(key.id(), image);
  return image;
}

QImage ThumbnailService::makeThumbnail(const QString& path, QSize box, QSize* original) {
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
  } else if (header && (reader.transformation() & QImageIOHandler::TransformationRotate90)) {
    full.transpose();
  }
  if (original) *original = header ? full : QSize();
  QImage image = reader.read();
  if (image.isNull() && original) *original = QSize();
  return fitted(std::move(image), box);
}

QImage ThumbnailService::fitted(QImage image, QSize box, QSize original) {
  if (image.isNull() || box.isEmpty()) return QImage();
  auto paintReady = [](QImage& picture) {
    const QImage::Format format =
        picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (picture.format() != format) picture = picture.convertToFormat(format);
  };
  QSize fit = fitInto(image.size(), box);
  if (original.isValid() && !original.isEmpty()) {
    // A picture already reduced has lost a fraction of a pixel to rounding: the whole one's
    // proportions settle it, within that pixel.
    const QSize exact = fitInto(original, box);
    if (qAbs(exact.width() - fit.width()) <= 1 && qAbs(exact.height() - fit.height()) <= 1) fit = exact;
  }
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
  FIdsOfPath.clear();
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
  for (auto it = FIdsOfPath.begin(); it != FIdsOfPath.end();)
    it = inFolder(QLatin1Char('|') + it.key()) ? FIdsOfPath.erase(it) : std::next(it);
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
