#pragma once
// Thumbnails for the shell lists.
//
// Requests are keyed by (path, size, modification time) and served from a cache. Missing
// thumbnails are made on worker threads, best priority first; the list gives the items in
// view the best priorities. A worker first looks in the desktop's thumbnail cache
// (ThumbnailCache.h), where another program or an earlier run may have made the thumbnail
// already, and writes there every thumbnail it makes, at the size of the cache's folder for the
// box, so that no picture is decoded for its thumbnail twice; a file that cannot be read is
// recorded there too and not read again until it changes. A provider installed for all lists
// (the program's own readers) is asked for the files it claims, on one thread of its own, so
// that a slow picture (a full-size decode) never stops the GUI and only one such decode holds
// memory at a time; when it declines, the reader workers make the thumbnail, each with its own
// image reader (Qt image I/O, decoding JPEG at a reduced scale). Whatever makes a thumbnail, it
// leaves its thread fitted into the box and in a format painted as it is, so that the GUI
// thread only stores and draws small pictures. Only the GUI thread calls this class; results
// arrive there through ready(), a few at a time, so that a burst of finished thumbnails never
// keeps the list from its input and paint.
#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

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
  // true, or declines with false and the default thumbnail is made. Called on the provider's
  // thread (and on the caller's by thumbnailSync): it must not touch widgets.
  using Provider = std::function<bool(const QString& path, int w, int h, QImage& io)>;
  // Whether the provider may draw `path` (a cheap test, on the GUI thread): the files it
  // declines anyway go straight to the readers instead of waiting behind its slow pictures.
  using Claims = std::function<bool(const QString& path)>;

  // threads 0: one per core.
  explicit ThumbnailService(int threads = 0, QObject* parent = nullptr);
  ~ThumbnailService() override;

  // The service the lists share; made on first use and owned by the application object.
  static ThumbnailService& instance();

  // The class-wide provider (empty: none) and the files it is asked for (empty: all).
  static void setProvider(Provider provider, Claims claims = {});
  static bool hasProvider();

  enum class State { None, Waiting, Ready, Failed };
  State state(const ThumbnailKey& key) const;
  // The finished thumbnail, or a null image.
  QImage cached(const ThumbnailKey& key) const;
  // The largest finished thumbnail of the file as it was at `mtime`, whatever box it was asked
  // for; a null image when there is none.
  QImage largestCached(const QString& path, qint64 mtime) const;
  // The desktop cache's valid entry for the key, read now on this thread (nothing is decoded),
  // fitted and kept as the key's thumbnail; a null image when there is none.
  QImage readFromDisk(const ThumbnailKey& key);

  // Asks for a thumbnail; a request already waiting takes the better priority. Finished
  // and failed keys are not made again. `owner` lets cancel() drop the requests of one list.
  void request(const ThumbnailKey& key, qint64 priority, const void* owner = nullptr);
  // Drops the waiting requests of owner (those being made still finish).
  void cancel(const void* owner);
  // A thumbnail made now on this thread (a print of the preview, the shell object); never held.
  QImage thumbnailSync(const QString& path, QSize size);

  // While held, no thumbnail is started: requests queue up with their priorities (and may
  // be raised or cancelled), what is being made finishes. Holds are counted: the work goes
  // on when every hold() has had its resume(). Keeps the machine for the picture the user
  // asked for until it is on screen.
  void hold();
  void resume();
  bool held() const;

  // The reader the workers use: the image fitted into box keeping its aspect, never
  // enlarged, turned by its orientation tag; null when the file is no readable image.
  // `original`, when given, gets the upright size of the whole picture. Safe on any thread.
  static QImage makeThumbnail(const QString& path, QSize box, QSize* original = nullptr);
  // A picture made ready for the list: shrunk into box when it is larger, in 32-bit pixels.
  // `original` (when valid) is the size of the picture it was made from, whose proportions the
  // result keeps.
  static QImage fitted(QImage image, QSize box, QSize original = QSize());

  // Qt's image readers load their plugins when the first one is made, some tens of
  // milliseconds: this does it once per process on a worker thread and then calls `then` on
  // the GUI thread while `context` (an object of the GUI thread) lives; queued, also when they
  // are loaded already. Whatever reads pictures on the GUI thread (the file-type icons) waits
  // for it instead of loading them there.
  static void loadImageReaders(QObject* context = nullptr, std::function<void()> then = {});
  static bool imageReadersLoaded();

  void setCacheLimit(qint64 bytes);
  // Forgets every thumbnail and drops every waiting request.
  void clear();
  // Forgets the thumbnails of the files directly in `folder` (they are made again).
  void forgetUnder(const QString& folder);

  int waitingCount() const;
  bool isIdle() const;
  // Runs the event loop until every request is finished or timeoutMs passed (false while
  // held requests wait).
  bool waitForIdle(int timeoutMs);

signals:
  void ready(const QString& path, const QSize& size);

private:
  struct Job {
    ThumbnailKey key;
    qint64 priority = 0;
    quint64 seq = 0;
    const void* owner = nullptr;
    bool claimed = false;     // the provider is asked for it
    bool cacheTried = false;  // the desktop's cache was looked in
  };
  // Waiting jobs by id, with a heap over (priority, order of asking) beside them: the best
  // comes out in log n. A raised priority pushes a new heap entry; entries that no longer
  // match their job are dropped when they surface, and the heap is rebuilt when they pile up.
  class JobQueue {
  public:
    bool contains(const QString& id) const { return FJobs.contains(id); }
    // Raises the priority and takes the owner of a waiting job; false when id is not waiting.
    bool raise(const QString& id, qint64 priority, const void* owner);
    void push(const QString& id, const Job& job);
    bool pop(QString& id, Job& job);
    void dropOwner(const void* owner);
    void clear();
    int size() const { return int(FJobs.size()); }

  private:
    struct Entry {
      qint64 priority;
      quint64 seq;
      QString id;
    };
    static bool worse(const Entry& a, const Entry& b);
    void pushEntry(const QString& id, const Job& job);
    void rebuild();
    QHash<QString, Job> FJobs;
    std::vector<Entry> FHeap;
  };
  using SharedProvider = std::shared_ptr<const Provider>;

  struct Done {
    QString id;
    ThumbnailKey key;
    QImage image;
  };

  void startWorkersLocked();
  void readerLoop();
  void providerLoop();
  // A waiting job moved to the provider's queue (FMutex held).
  void toProviderLocked(const QString& id, const Job& job);
  // A worker's result, queued for the GUI thread (FMutex held); true when the worker is to
  // post a delivery, which it does after it let go of the lock.
  bool finishedLocked(const QString& id, const ThumbnailKey& key, const QImage& image);
  void postDelivery();
  // On the GUI thread: stores and announces finished thumbnails until its share of the turn
  // is used, and leaves the rest for the next turn.
  void deliver();
  void store(const QString& id, const QImage& image);
  void stopWorkers();

  static SharedProvider currentProvider();
  static bool providerClaims(const QString& path);

  // GUI thread only
  QCache<QString, QImage> FCache;            // cost in KiB
  QHash<QString, QSet<QString>> FIdsOfPath;  // the ids stored for each file, some since dropped
  QSet<QString> FFailed;
  quint64 FSeq = 0;

  // shared with the workers, under FMutex
  mutable QMutex FMutex;
  JobQueue FProviderQueue;  // asked of the provider first
  JobQueue FReaderQueue;    // for the reader workers
  QSet<QString> FRunning;   // being made, or made and not yet delivered
  std::deque<Done> FDone;   // made and not yet delivered, in the order they finished
  bool FDeliveryPosted = false;
  int FReaders = 0;
  int FMaxReaders = 1;
  bool FProviderActive = false;
  int FHolds = 0;
  std::atomic<bool> FStopping{false};
  QThreadPool FPool;          // the readers
  QThreadPool FProviderPool;  // one thread for the provider
};

}  // namespace shell
