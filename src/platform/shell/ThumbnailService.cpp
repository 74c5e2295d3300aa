#include "shell/ThumbnailService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QThread>

namespace shell {

namespace {
// The provider may decline many files in one turn; one that draws ends the turn.
constexpr int kProviderBudgetMs = 4;
constexpr qint64 kDefaultCacheBytes = 256ll << 20;

ThumbnailService* gInstance = nullptr;

int costKiB(const QImage& image) { return int(qMax<qint64>(1, image.sizeInBytes() / 1024)); }
}  // namespace

QString ThumbnailKey::id() const {
  return QStringLiteral("%1x%2@%3|").arg(size.width()).arg(size.height()).arg(mtime) + path;
}

ThumbnailService::ThumbnailService(int threads, QObject* parent) : QObject(parent) {
  FMaxWorkers = threads > 0 ? threads : qMax(1, QThread::idealThreadCount());
  FPool.setMaxThreadCount(FMaxWorkers);
  FPool.setExpiryTimeout(5000);
  FCache.setMaxCost(int(kDefaultCacheBytes / 1024));
  FProviderTimer.setSingleShot(true);
  FProviderTimer.setInterval(0);
  connect(&FProviderTimer, &QTimer::timeout, this, &ThumbnailService::runProviders);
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
    FWaiting.clear();
  }
  FProviderQueue.clear();
  FPool.waitForDone();
}

ThumbnailService& ThumbnailService::instance() {
  if (!gInstance) gInstance = new ThumbnailService(0, QCoreApplication::instance());
  return *gInstance;
}

ThumbnailService::Provider& ThumbnailService::providerSlot() {
  static Provider provider;
  return provider;
}

void ThumbnailService::setProvider(Provider provider) { providerSlot() = std::move(provider); }
bool ThumbnailService::hasProvider() { return bool(providerSlot()); }

ThumbnailService::State ThumbnailService::state(const ThumbnailKey& key) const {
  const QString id = key.id();
  if (FCache.contains(id)) return State::Ready;
  if (FFailed.contains(id)) return State::Failed;
  if (FProviderQueue.contains(id)) return State::Waiting;
  QMutexLocker lock(&FMutex);
  return FWaiting.contains(id) || FRunning.contains(id) ? State::Waiting : State::None;
}

QImage ThumbnailService::cached(const ThumbnailKey& key) const {
  const QImage* image = FCache.object(key.id());
  return image ? *image : QImage();
}

bool ThumbnailService::better(const Job& a, const Job& b) {
  return a.priority != b.priority ? a.priority > b.priority : a.seq < b.seq;
}

QHash<QString, ThumbnailService::Job>::iterator ThumbnailService::best(QHash<QString, Job>& jobs) {
  auto top = jobs.begin();
  for (auto it = jobs.begin(); it != jobs.end(); ++it)
    if (better(*it, *top)) top = it;
  return top;
}

void ThumbnailService::request(const ThumbnailKey& key, qint64 priority, const void* owner) {
  if (FStopping || key.path.isEmpty() || key.size.isEmpty()) return;
  const QString id = key.id();
  if (FCache.contains(id) || FFailed.contains(id)) return;
  if (auto it = FProviderQueue.find(id); it != FProviderQueue.end()) {
    it->priority = qMax(it->priority, priority);
    it->owner = owner;
    return;
  }
  {
    QMutexLocker lock(&FMutex);
    if (FRunning.contains(id)) return;
    if (auto it = FWaiting.find(id); it != FWaiting.end()) {
      it->priority = qMax(it->priority, priority);
      it->owner = owner;
      return;
    }
  }
  Job job{key, priority, ++FSeq, owner};
  if (hasProvider()) {
    FProviderQueue.insert(id, job);
    if (!FProviderTimer.isActive()) FProviderTimer.start();
  } else {
    enqueueForWorkers(id, job);
  }
}

void ThumbnailService::cancel(const void* owner) {
  for (auto it = FProviderQueue.begin(); it != FProviderQueue.end();)
    it = it->owner == owner ? FProviderQueue.erase(it) : std::next(it);
  QMutexLocker lock(&FMutex);
  for (auto it = FWaiting.begin(); it != FWaiting.end();) it = it->owner == owner ? FWaiting.erase(it) : std::next(it);
}

void ThumbnailService::enqueueForWorkers(const QString& id, Job job) {
  QMutexLocker lock(&FMutex);
  FWaiting.insert(id, std::move(job));
  if (!FHeld && FWorkers < FMaxWorkers) {
    ++FWorkers;
    FPool.start([this] { workerLoop(); });
  }
}

void ThumbnailService::workerLoop() {
  for (;;) {
    QString id;
    ThumbnailKey key;
    {
      QMutexLocker lock(&FMutex);
      if (FStopping || FHeld || FWaiting.isEmpty()) {
        --FWorkers;
        return;
      }
      auto top = best(FWaiting);
      id = top.key();
      key = top->key;
      FWaiting.erase(top);
      FRunning.insert(id);
    }
    const QImage image = makeThumbnail(key.path, key.size);
    QMetaObject::invokeMethod(this, [this, id, key, image] { finished(id, key, image); }, Qt::QueuedConnection);
  }
}

void ThumbnailService::finished(const QString& id, const ThumbnailKey& key, const QImage& image) {
  {
    QMutexLocker lock(&FMutex);
    FRunning.remove(id);
  }
  store(id, image);
  emit ready(key.path, key.size);
}

void ThumbnailService::store(const QString& id, const QImage& image) {
  if (image.isNull()) {
    FFailed.insert(id);
  } else {
    FCache.insert(id, new QImage(image), costKiB(image));
  }
}

void ThumbnailService::runProviders() {
  if (FHold > 0) return;  // resume() starts the timer again
  QElapsedTimer clock;
  clock.start();
  while (!FProviderQueue.isEmpty() && !FStopping) {
    auto top = best(FProviderQueue);
    const QString id = top.key();
    const Job job = *top;
    FProviderQueue.erase(top);
    QImage image;
    bool drew = false;
    try {
      const Provider provider = providerSlot();  // a copy: the provider may replace itself
      if (provider) drew = provider(job.key.path, job.key.size.width(), job.key.size.height(), image);
    } catch (...) {
      drew = false;  // a failing provider leaves the default thumbnail
    }
    if (drew && !image.isNull()) {
      store(id, image);
      emit ready(job.key.path, job.key.size);
      break;
    }
    enqueueForWorkers(id, job);
    if (clock.elapsed() >= kProviderBudgetMs) break;
  }
  if (!FProviderQueue.isEmpty() && !FStopping) FProviderTimer.start();
}

QImage ThumbnailService::thumbnailSync(const QString& path, QSize size) {
  const QFileInfo info(path);
  const ThumbnailKey key{path, size, info.lastModified().toMSecsSinceEpoch()};
  if (QImage image = cached(key); !image.isNull()) return image;
  QImage image;
  bool drew = false;
  try {
    const Provider provider = providerSlot();
    if (provider) drew = provider(path, size.width(), size.height(), image);
  } catch (...) {
    drew = false;
  }
  if (!drew || image.isNull()) image = makeThumbnail(path, size);
  if (!image.isNull()) store(key.id(), image);
  return image;
}

QImage ThumbnailService::makeThumbnail(const QString& path, QSize box) {
  if (box.isEmpty()) return QImage();
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  QSize full = reader.size();
  QImage image;
  if (full.isValid() && !full.isEmpty()) {
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (turned) full.transpose();
    QSize fit = full;
    if (full.width() > box.width() || full.height() > box.height()) {
      const double scale = qMin(double(box.width()) / full.width(), double(box.height()) / full.height());
      fit = QSize(qBound(1, qRound(full.width() * scale), box.width()), qBound(1, qRound(full.height() * scale), box.height()));
    }
    const QImage::Format stored = reader.imageFormat();
    if (stored == QImage::Format_Mono || stored == QImage::Format_MonoLSB || stored == QImage::Format_Indexed8) {
      // Scaling palette pixels loses their colours: make them 32-bit first.
      image = reader.read();
      if (!image.isNull() && image.size() != fit) {
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        image = image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      }
    } else {
      // The reader scales before it turns the image.
      reader.setScaledSize(turned ? fit.transposed() : fit);
      image = reader.read();
    }
  } else {
    image = reader.read();
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
      image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  if (image.isNull()) return image;
  if (image.hasAlphaChannel()) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
      image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  } else if (image.format() != QImage::Format_RGB32) {
    image = image.convertToFormat(QImage::Format_RGB32);
  }
  return image;
}

void ThumbnailService::setCacheLimit(qint64 bytes) { FCache.setMaxCost(int(qMax<qint64>(1, bytes / 1024))); }

void ThumbnailService::clear() {
  FCache.clear();
  FFailed.clear();
  FProviderQueue.clear();
  QMutexLocker lock(&FMutex);
  FWaiting.clear();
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
  for (auto it = FFailed.begin(); it != FFailed.end();) it = inFolder(*it) ? FFailed.erase(it) : std::next(it);
}

void ThumbnailService::hold() {
  ++FHold;
  FHeld = true;
}

void ThumbnailService::resume() {
  if (FHold == 0 || --FHold > 0) return;
  FHeld = false;
  if (FStopping) return;
  if (!FProviderQueue.isEmpty()) FProviderTimer.start();
  QMutexLocker lock(&FMutex);
  while (FWorkers < FMaxWorkers && FWorkers < FWaiting.size()) {
    ++FWorkers;
    FPool.start([this] { workerLoop(); });
  }
}

int ThumbnailService::waitingCount() const {
  QMutexLocker lock(&FMutex);
  return FProviderQueue.size() + FWaiting.size() + FRunning.size();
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
