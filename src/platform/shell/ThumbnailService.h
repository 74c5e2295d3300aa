#pragma once
// Thumbnails for the shell lists.
//
// Requests are keyed by (path, size, modification time) and served from a cache. Missing
// thumbnails are made on worker threads, each with its own image reader (Qt image I/O,
// decoding JPEG at a reduced scale), best priority first; the list gives the items in view
// the best priorities. A provider installed for all lists (the program's own readers) is
// asked first, always on the GUI thread, one drawn thumbnail per event-loop turn; when it
// declines, the workers make the thumbnail. Only the GUI thread calls this class; results
// arrive there through ready().
#include <atomic>
#include <functional>

#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QTimer>

namespace shell {

struct ThumbnailKey {
  QString path;
  QSize size;
  qint64 mtime = 0;  // modification time in ms since the epoch; a changed file gets a new key
  QString id() const;
};

class ThumbnailService : public QObject {
  Q_OBJECT
public:
  // Draws the thumbnail of `path` at w by h into `io` (which it may replace) and answers
  // true, or declines with false and the default thumbnail is made.
  using Provider = std::function<bool(const QString& path, int w, int h, QImage& io)>;

  // threads 0: one per core.
  explicit ThumbnailService(int threads = 0, QObject* parent = nullptr);
  ~ThumbnailService() override;

  // The service the lists share; made on first use and owned by the application object.
  static ThumbnailService& instance();

  // The class-wide provider (empty: none).
  static void setProvider(Provider provider);
  static bool hasProvider();

  enum class State { None, Waiting, Ready, Failed };
  State state(const ThumbnailKey& key) const;
  // The finished thumbnail, or a null image.
  QImage cached(const ThumbnailKey& key) const;

  // Asks for a thumbnail; a request already waiting takes the better priority. Finished
  // and failed keys are not made again. `owner` lets cancel() drop the requests of one list.
  void request(const ThumbnailKey& key, qint64 priority, const void* owner = nullptr);
  // Drops the waiting requests of owner (those being made still finish).
  void cancel(const void* owner);
  // A thumbnail made now on this thread (the preview pane, the shell object).
  QImage thumbnailSync(const QString& path, QSize size);

  // The reader the workers use: the image fitted into box keeping its aspect, never
  // enlarged, turned by its orientation tag; null when the file is no readable image.
  // Safe on any thread.
  static QImage makeThumbnail(const QString& path, QSize box);

  // While held (counted), waiting requests stay waiting: no worker takes one and the provider
  // is not asked; thumbnails being made finish. resume() lets them go on.
  void hold();
  void resume();
  bool held() const { return FHold > 0; }

  void setCacheLimit(qint64 bytes);
  // Forgets every thumbnail and drops every waiting request.
  void clear();
  // Forgets the thumbnails of the files directly in `folder` (they are made again).
  void forgetUnder(const QString& folder);

  int waitingCount() const;
  bool isIdle() const;
  // Runs the event loop until every request is finished or timeoutMs passed.
  bool waitForIdle(int timeoutMs);

signals:
  void ready(const QString& path, const QSize& size);

private:
  struct Job {
    ThumbnailKey key;
    qint64 priority = 0;
    quint64 seq = 0;
    const void* owner = nullptr;
  };
  static bool better(const Job& a, const Job& b);
  static QHash<QString, Job>::iterator best(QHash<QString, Job>& jobs);

  void enqueueForWorkers(const QString& id, Job job);
  void workerLoop();
  void finished(const QString& id, const ThumbnailKey& key, const QImage& image);
  void runProviders();
  void store(const QString& id, const QImage& image);
  void stopWorkers();

  static Provider& providerSlot();

  // GUI thread only
  QCache<QString, QImage> FCache;  // cost in KiB
  QSet<QString> FFailed;
  QHash<QString, Job> FProviderQueue;
  QTimer FProviderTimer;
  quint64 FSeq = 0;
  int FHold = 0;

  // shared with the workers
  mutable QMutex FMutex;
  QHash<QString, Job> FWaiting;
  QSet<QString> FRunning;
  int FWorkers = 0;
  int FMaxWorkers = 1;
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FHeld{false};
  QThreadPool FPool;
};

}  // namespace shell
