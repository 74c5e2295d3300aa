// The least a Qt 6 photo viewer does before its first picture: a main window of the viewer's
// size with six menus and a tool bar of captioned buttons (in Korean, as the viewer's are, so
// that the same fonts are read), a status bar, and the picture read by Qt's own reader into a
// label at 100 per cent. bench_first_paint times it beside the viewer as the floor that a start
// with these widgets cannot go below.
// first_paint_floor FILE
#include <QAction>
#include <QApplication>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("floor"));
  for (const char* title : {"파일(&F)", "편집(&E)", "보기(&V)", "도구(&T)", "언어", "도움말(&H)"}) {
    QMenu* menu = window.menuBar()->addMenu(QString::fromUtf8(title));
    for (int i = 0; i < 8; ++i) menu->addAction(QString::fromUtf8("항목 %1").arg(i));
  }
  QToolBar* bar = window.addToolBar(QStringLiteral("tools"));
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setIconSize(QSize(54, 40));
  for (const char* caption :
       {"목록보기", "전체화면", "이전사진", "다음사진", "원본크기", "화면맞춤", "90º 회전", "-90º 회전",
        "좌우반전", "상하반전", "크기변경", "자르기", "실행취소", "실행반복"})
    bar->addAction(QString::fromUtf8(caption));
  window.statusBar()->showMessage(QString::fromLocal8Bit(argv[1]));

  auto* label = new QLabel;
  label->setAlignment(Qt::AlignCenter);
  // The window keeps its size; the label shows the middle of a larger picture.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  label->setBackgroundRole(QPalette::Dark);
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  reader.setAutoTransform(true);
  label->setPixmap(QPixmap::fromImage(reader.read()));
  window.setCentralWidget(label);
  window.resize(931, 604);
  window.show();
  return app.exec();
}
