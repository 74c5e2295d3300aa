// The camera-information dump of a 6000 x 4000 JPEG with a full Exif block (a Canon maker note,
// GPS, a thumbnail IFD), IPTC and XMP, beside `exiv2 -pa` on the same file in the same run.
// The dump is timed as the user waits for it in the running viewer: the file read, its text made
// and shown in a memo; exiv2 as the whole program. Best of several runs each.
//   bench_jpeg_dump [file.jpg]     (without a file one is made here with the exiv2 tool)
//   bench_jpeg_dump --dump file    prints the dump
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>

#include "../imaging/PhotoJpeg.h"
#include "viewer/JpegDump_Text.h"

namespace {

// Nine runs for each side; the shortest time is reported as the least disturbed one.
constexpr int Runs = 9;

// Keeps the shortest nanosecond-based time in milliseconds; any real time beats the 1e300 starting
// value.
double BestMs(const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < Runs; ++i) {
    QElapsedTimer t;
    t.start();
    run();
    best = std::min(best, t.nsecsElapsed() / 1e6);
  }
  return best;
}

// Discards the program's standard output and waits at most 60 s. Returns true only for a normal
// exit with code 0, so a timeout, a crash or an error code all count as failure.
bool RunQuiet(const QString& program, const QStringList& args) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes a generated 6000 x 4000 JPEG, then has exiv2 add all the metadata in a single run.
// Returns false if the file is not written in full or exiv2 fails.
bool MakeCameraJpeg(const QString& path, const QString& exiv2) {
  const std::vector<uint8_t> jpeg = bench::MakeJpeg(6000, 4000);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) ||
      f.write(reinterpret_cast<const char*>(jpeg.data()), qint64(jpeg.size())) != qint64(jpeg.size()))
    return false;
  // Closed before exiv2 opens and rewrites the file.
  f.close();
  // Each entry is a key and a value for one exiv2 set command. Together they fill the Exif, GPS,
  // maker note, thumbnail, IPTC and XMP groups, so the dump has every kind of block to walk
  // through.
  QStringList set = {"Exif.Image.Make Canon",
                     "Exif.Image.Model Canon EOS 5D Mark IV",
                     "Exif.Image.Orientation 1",
                     "Exif.Image.XResolution 72/1",
                     "Exif.Image.YResolution 72/1",
                     "Exif.Image.ResolutionUnit 2",
                     "Exif.Image.Software Firmware 1.0.4",
                     "Exif.Image.DateTime 2026:12:15 10:00:00",
                     "Exif.Image.Artist Bench",
                     "Exif.Image.Copyright Bench",
                     "Exif.Image.YCbCrPositioning 2",
                     "Exif.Photo.ExposureTime 1/125",
                     "Exif.Photo.FNumber 28/10",
                     "Exif.Photo.ExposureProgram 3",
                     "Exif.Photo.ISOSpeedRatings 400",
                     "Exif.Photo.DateTimeOriginal 2026:12:15 10:00:00",
                     "Exif.Photo.DateTimeDigitized 2026:12:15 10:00:00",
                     "Exif.Photo.ShutterSpeedValue 7/1",
                     "Exif.Photo.ApertureValue 3/1",
                     "Exif.Photo.ExposureBiasValue 0/1",
                     "Exif.Photo.MaxApertureValue 3/1",
                     "Exif.Photo.MeteringMode 5",
                     "Exif.Photo.Flash 16",
                     "Exif.Photo.FocalLength 50/1",
                     "Exif.Photo.UserComment charset=Ascii bench",
                     "Exif.Photo.SubSecTime 00",
                     "Exif.Photo.ColorSpace 1",
                     "Exif.Photo.PixelXDimension 6000",
                     "Exif.Photo.PixelYDimension 4000",
                     "Exif.Photo.FocalPlaneXResolution 6000/1",
                     "Exif.Photo.FocalPlaneYResolution 4000/1",
                     "Exif.Photo.FocalPlaneResolutionUnit 2",
                     "Exif.Photo.CustomRendered 0",
                     "Exif.Photo.ExposureMode 0",
                     "Exif.Photo.WhiteBalance 0",
                     "Exif.Photo.SceneCaptureType 0",
                     "Exif.Photo.BodySerialNumber 012345678",
                     "Exif.Photo.LensModel EF50mm f/1.4 USM",
                     "Exif.Photo.LensSerialNumber 0000000000",
                     "Exif.Iop.InteroperabilityIndex R98",
                     "Exif.GPSInfo.GPSVersionID 2 3 0 0",
                     "Exif.GPSInfo.GPSLatitudeRef N",
                     "Exif.GPSInfo.GPSLatitude 51/1 30/1 0/1",
                     "Exif.GPSInfo.GPSLongitudeRef E",
                     "Exif.GPSInfo.GPSLongitude 0/1 7/1 0/1",
                     "Exif.GPSInfo.GPSAltitude 30/1",
                     "Exif.Canon.ModelID 2147484712",
                     "Exif.Canon.OwnerName Bench",
                     "Exif.Canon.FirmwareVersion Firmware 1.0.4",
                     "Exif.Canon.ImageType Canon EOS 5D Mark IV",
                     "Exif.Canon.SerialNumber 12345678",
                     "Exif.CanonCs.Macro 2",
                     "Exif.CanonCs.Quality 4",
                     "Exif.CanonCs.FlashMode 0",
                     "Exif.CanonCs.LensType 1",
                     "Exif.CanonSi.ISOSpeed 400",
                     "Exif.CanonSi.WhiteBalance 0",
                     "Exif.Thumbnail.Compression 6",
                     "Exif.Thumbnail.XResolution 72/1",
                     "Exif.Thumbnail.YResolution 72/1",
                     "Exif.Thumbnail.ResolutionUnit 2",
                     "Iptc.Application2.Caption Bench picture",
                     "Iptc.Application2.Keywords bench",
                     "Iptc.Application2.Byline Bench",
                     "Iptc.Application2.City London",
                     "Xmp.dc.subject XmpBag bench",
                     "Xmp.dc.creator XmpSeq Bench",
                     "Xmp.xmp.Rating 3",
                     "Xmp.xmp.CreatorTool Bench"};
  // Each entry becomes its own -M option, so one exiv2 run applies them all.
  QStringList args;
  for (const QString& s : set)
    args << "-M"
         << "set " + s;
  args << path;
  return RunQuiet(exiv2, args);
}

}  // namespace

int main(int argc, char** argv) {
  // Prints the dump text as UTF-8 bytes and exits before Qt or exiv2 are needed.
  if (argc == 3 && std::string(argv[1]) == "--dump") {
    const QByteArray text = viewer::JpegDumpFile(QString::fromLocal8Bit(argv[2])).toUtf8();
    std::fwrite(text.data(), 1, size_t(text.size()), stdout);
    return 0;
  }
  // Lets the memo be shown without a display; a platform already set in the environment is left as
  // it is.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  // exiv2 both makes the test file and is the timed peer, so the program stops without it.
  const QString exiv2 = QStandardPaths::findExecutable("exiv2");
  if (exiv2.isEmpty()) {
    std::fprintf(stderr, "the exiv2 tool is needed (Debian package exiv2)\n");
    return 1;
  }
  // The temporary directory and any picture made in it are removed when dir goes out of scope at
  // the end of main.
  QTemporaryDir dir;
  // value(1) is empty when no file is given, and that case makes the picture instead.
  QString file = args.value(1);
  if (file.isEmpty()) {
    file = dir.filePath("camera.jpg");
    if (!MakeCameraJpeg(file, exiv2)) {
      std::fprintf(stderr, "could not make the test picture\n");
      return 1;
    }
  }
  // In the viewer: the dump and its memo, as the window shows it.
  QPlainTextEdit memo;
  // No wrapping and a fixed size, so every run lays out the same text in the same area.
  memo.setLineWrapMode(QPlainTextEdit::NoWrap);
  memo.resize(669, 436);
  // Shown, so setting the text also brings the layout and painting a visible widget needs.
  memo.show();
  const double inProcess = BestMs([&] {
    // Cleared so every run starts from an empty memo.
    memo.clear();
    memo.setPlainText(viewer::JpegDumpFile(file));
    // Handles pending events so that the layout and painting caused by the new text fall inside
    // the timed span.
    app.processEvents();
  });
  // The peer's time includes starting the exiv2 process and writing its listing to the null
  // device; its exit status is not checked here.
  const double peer = BestMs([&] { RunQuiet(exiv2, {"-pa", file}); });
  std::printf("file: %s (%lld bytes)\n", qPrintable(file), static_cast<long long>(QFile(file).size()));
  std::printf("dump inside the viewer:     %8.2f ms\n", inProcess);
  std::printf("exiv2 -pa:                  %8.2f ms\n", peer);
  // Below 1 means the dump in the viewer takes less time than the whole exiv2 run.
  std::printf("ratio dump / exiv2 -pa:     %8.2f (goal <= 1.0)\n", inProcess / peer);
  return 0;
}
