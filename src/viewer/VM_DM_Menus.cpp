// The controller's menus, built from one table of item descriptors.
#include <QAction>
#include <QMenu>
#include <QWidget>

#include "KeyRouter.h"
#include "VM_Application.h"
#include "VM_DM_Unit.h"
#include "rtl/Exceptions.h"

namespace viewer {

namespace {

// Bit flags for a descriptor's Flags field; they are combined with | and tested with & in
// BuildMenus. An entry may carry several at once, e.g. N22 is fCheck | fChecked | fDisabled.
enum : unsigned {
  fSub = 1u << 0,     // a submenu (its items name it as their parent)
  fHidden = 1u << 1,  // exists only for its key
  // The item is built disabled (setEnabled(false)); only a later command can enable it.
  fDisabled = 1u << 2,
  fCheck = 1u << 3,  // shows a check mark (set by the commands)
  // Initial check state only; BuildMenus applies it once. After that, only commands change it,
  // through Dispatch, CheckFamily or CheckRadioItem.
  fChecked = 1u << 4,
  fAutoCheck = 1u << 5,  // a click toggles the check itself
};

// One row per root menu, submenu, item or separator. BuildMenus reads the rows in table order, so
// a row naming a Parent must come after the row that creates that menu.
struct TItemDesc {
  const char* Parent;   // nullptr: one of the controller's menus
  const char* Name;     // "" for separators
  const char* Caption;  // "-" is a separator
  // A combined key as produced by K, turned back with QKeyCombination::fromCombined. kNone (0)
  // means the item gets no shortcut.
  int Key;
  // A pointer to a TVM_DM member. Dispatch calls it with the triggered QAction, so one handler can
  // serve several items, e.g. scFitModeClick for all five popup fit modes.
  TVM_DM::TItemHandler Handler;
  // The handler's name as text, filled in by the H macro. BindItem stores it on the action, and it
  // is passed to OnCommand.
  const char* HandlerName;
  unsigned Flags;
  // A group of items that show one choice between them. mfNone leaves the item out of FFamilies.
  TMenuFamily Family;
  // The value this item stands for within its Family; it is stored as the action's data().
  // CheckFamily compares it against the chosen value, e.g. the sort-direction items carry 0
  // (ascending) and 1 (descending).
  int Tag;
};

// Turns a QKeyCombination into a plain int, so kItems stays a constant aggregate of simple fields.
// E.g. K(Qt::CTRL | Qt::Key_E) yields the combined value that fromCombined restores in BuildMenus.
constexpr int K(QKeyCombination k) { return k.toCombined(); }
// Zero doubles as "no key", because BuildMenus tests Key for truth.
constexpr int kNone = 0;

// Marks the captions for the catalogue template; they are translated with the menus.
#define N_(text) text
// Expands to two initializers at once: the member pointer for Handler and the stringized name for
// HandlerName. E.g. H(N9Click) gives &TVM_DM::N9Click, "N9Click".
#define H(fn) &TVM_DM::fn, #fn
// Fills Handler and HandlerName for rows without a command. BuildMenus then binds nothing, and for
// a checkable item it pins the check instead.
#define NOH nullptr, ""
// A separator row: its caption "-" is what BuildMenus tests. The name stays empty, and the row
// returns before any insertion into FItems, so several separators never trip the duplicate-name
// assertion.
#define SEP(parent) \
  { parent, "", "-", kNone, NOH, 0, mfNone, 0 }

// clang-format off
const TItemDesc kItems[] = {
  // ---------------------------------------------------------------- browser menu
  {nullptr, "VM_MainMenu1", "VM_MainMenu1", kNone, NOH, fSub, mfNone, 0},
  {"VM_MainMenu1", "mnuFile1", N_("파일(&F)"), kNone, NOH, fSub, mfNone, 0},
  {"mnuFile1", "mnuOpen1", N_("열기"), kNone, H(mnuOpen1Click), 0, mfNone, 0},
  {"mnuFile1", "mnuNewFolder1", N_("새폴더"), kNone, H(mnuNewFolder1Click), 0, mfNone, 0},
  {"mnuFile1", "N9", N_("다른 이름으로 저장"), kNone, H(N9Click), 0, mfNone, 0},
  {"mnuFile1", "N185", N_("인쇄하기"), kNone, H(N185Click), 0, mfNone, 0},
  {"mnuFile1", "N11", N_("파일 정보"), kNone, H(N11Click), 0, mfNone, 0},
  SEP("mnuFile1"),
  {"mnuFile1", "mnuExit1", N_("종료"), kNone, H(mnuExit1Click), 0, mfNone, 0},
  {"VM_MainMenu1", "mnuEdit1", N_("편집(&E)"), kNone, NOH, fSub, mfNone, 0},
  {"mnuEdit1", "N14", N_("잘라내기"), kNone, H(N14Click), 0, mfNone, 0},
  {"mnuEdit1", "N15", N_("복사"), kNone, H(N15Click), 0, mfNone, 0},
  {"mnuEdit1", "mnuPaste1", N_("붙여넣기"), kNone, H(mnuPaste1Click), 0, mfNone, 0},
  {"mnuEdit1", "N17", N_("삭제"), kNone, H(N17Click), 0, mfNone, 0},
  {"mnuEdit1", "N18", N_("이름 바꾸기"), kNone, H(N18Click), 0, mfNone, 0},
  SEP("mnuEdit1"),
  {"mnuEdit1", "N901", N_("시계 방향 90도 회전 후 저장"), kNone, H(N901Click), 0, mfNone, 0},
  {"mnuEdit1", "N20", N_("반시계 방향 90도 회전 후 저장"), kNone, H(N20Click), 0, mfNone, 0},
  {"VM_MainMenu1", "mnuView1", N_("보기(&V)"), kNone, NOH, fSub, mfNone, 0},
  {"mnuView1", "N22", N_("목록보기"), kNone, NOH, fCheck | fChecked | fDisabled, mfNone, 0},
  {"mnuView1", "N23", N_("크게보기"), kNone, H(N23Click), 0, mfNone, 0},
  {"mnuView1", "N24", N_("연속보기"), kNone, H(N222Click), 0, mfNone, 0},
  {"mnuView1", "N25", N_("전체화면"), kNone, H(FullSize_ShortCutClick), 0, mfNone, 0},
  {"mnuView1", "N26", N_("툴바 숨기기"), kNone, H(N26Click), fHidden | fCheck, mfNone, 0},
  SEP("mnuView1"),
  {"mnuView1", "mnuListStyle1", N_("목록보기 화면스타일"), kNone, NOH, fSub, mfNone, 0},
  {"mnuListStyle1", "mnuStylePreview1", N_("미리보기"), kNone, H(N109Click), fCheck, mfListStyle, vstPreView},
  {"mnuListStyle1", "mnuStyleIcon1", N_("아이콘"), kNone, H(N104Click), fCheck, mfListStyle, vstIcon},
  {"mnuListStyle1", "mnuStyleSmall1", N_("간단히"), kNone, H(N105Click), fCheck, mfListStyle, vstSmallIcon},
  {"mnuListStyle1", "mnuStyleReport1", N_("자세히"), kNone, H(N106Click), fCheck, mfListStyle, vstReport},
  {"mnuView1", "mnuSort1", N_("아이콘 정렬"), kNone, NOH, fSub, mfNone, 0},
  {"mnuSort1", "mnuSortName1", N_("이름"), kNone, H(mnuSortName1Click), fCheck, mfSortKey, slstName},
  {"mnuSort1", "mnuSortVariety1", N_("종류"), kNone, H(mnuSortVariety1Click), fCheck, mfSortKey, slstVariety},
  {"mnuSort1", "mnuSortSize1", N_("크기"), kNone, H(mnuSortSize1Click), fCheck, mfSortKey, slstSize},
  {"mnuSort1", "mnuSortDate1", N_("날짜"), kNone, H(mnuSortDate1Click), fCheck, mfSortKey, slstDate},
  SEP("mnuSort1"),
  {"mnuSort1", "mnuSortAsc1", N_("오름차순"), kNone, H(mnuSortAsc1Click), fCheck, mfSortDirection, 0},
  {"mnuSort1", "mnuSortDesc1", N_("내림차순"), kNone, H(mnuSortDesc1Click), fCheck, mfSortDirection, 1},
  SEP("mnuView1"),
  {"mnuView1", "mnuUpFolder1", N_("한수준 위로"), kNone, H(mnuUpFolder1Click), 0, mfNone, 0},
  {"VM_MainMenu1", "mnuTools1", N_("도구(&T)"), kNone, NOH, fSub, mfNone, 0},
  {"mnuTools1", "N39", N_("파일 이동"), kNone, H(N39Click), 0, mfNone, 0},
  {"mnuTools1", "N41", N_("칼라 / 필터효과"), kNone, H(N41Click), fHidden, mfNone, 0},
  {"mnuTools1", "N42", N_("포맷 변환하기"), kNone, H(N42Click), 0, mfNone, 0},
  {"mnuTools1", "N43", N_("크기 변경하기"), kNone, H(N43Click), 0, mfNone, 0},
  {"mnuTools1", "N44", N_("회전하기"), kNone, H(N44Click), 0, mfNone, 0},
  {"mnuTools1", "mnuOption1", N_("환경설정"), kNone, H(mnuOption1Click), 0, mfNone, 0},
  SEP("mnuTools1"),
  {"mnuTools1", "mnuJpegInfo1", N_("디카정보"), kNone, H(mnuJpegInfo1Click), fDisabled, mfNone, 0},
  {"mnuTools1", "mnuWallpaper1", N_("이미지 배경으로 지정"), kNone, NOH, fSub, mfNone, 0},
  {"mnuWallpaper1", "N49", N_("가운데"), kNone, H(N49Click), 0, mfNone, 0},
  {"mnuWallpaper1", "N50", N_("바둑판식"), kNone, H(N50Click), 0, mfNone, 0},
  {"mnuWallpaper1", "N51", N_("늘리기"), kNone, H(N51Click), 0, mfNone, 0},
  {"mnuWallpaper1", "mnuWallReset1", N_("지우기"), kNone, H(mnuWallReset1Click), 0, mfNone, 0},
  SEP("mnuTools1"),
  {"mnuTools1", "mnuLanguage1", N_("언어"), kNone, NOH, fSub, mfNone, 0},
  {"mnuLanguage1", "mnuLangAuto1", N_("시스템의 기본 언어"), kNone, H(mnuLangAuto1Click), fCheck, mfLanguage1, -1},
  {"VM_MainMenu1", "mnuHelp1", N_("도움말(&H)"), kNone, NOH, fSub, mfNone, 0},
  {"mnuHelp1", "mnuAbout1", N_("벰믹 정보"), kNone, H(mnuAbout1Click), 0, mfNone, 0},

  // ---------------------------------------------------------------- image view menu
  {nullptr, "VM_MainMenu2", "VM_MainMenu2", kNone, NOH, fSub, mfNone, 0},
  {"VM_MainMenu2", "mnuFile2", N_("파일(&F)"), kNone, NOH, fSub, mfNone, 0},
  {"mnuFile2", "mnuOpen2", N_("열기"), kNone, H(mnuOpen2Click), 0, mfNone, 0},
  {"mnuFile2", "mnuNewFolder2", N_("새폴더"), kNone, NOH, fDisabled, mfNone, 0},
  {"mnuFile2", "N61", N_("다른 이름으로 저장"), kNone, H(N61Click), 0, mfNone, 0},
  {"mnuFile2", "N186", N_("인쇄하기"), kNone, H(N186Click), 0, mfNone, 0},
  {"mnuFile2", "N63", N_("파일 정보"), kNone, H(N63Click), 0, mfNone, 0},
  SEP("mnuFile2"),
  {"mnuFile2", "mnuExit2", N_("종료"), kNone, H(mnuExit1Click), 0, mfNone, 0},
  {"VM_MainMenu2", "mnuEdit2", N_("편집(&E)"), kNone, NOH, fSub, mfNone, 0},
  {"mnuEdit2", "N64", N_("원본 크기로 복사"), kNone, H(N64Click), 0, mfNone, 0},
  {"mnuEdit2", "N65", N_("보이는 크기로 복사"), kNone, H(N65Click), 0, mfNone, 0},
  {"mnuEdit2", "N66", N_("붙여넣기"), kNone, H(N66Click), 0, mfNone, 0},
  {"mnuEdit2", "N68", N_("삭제"), kNone, H(N68Click), 0, mfNone, 0},
  {"mnuEdit2", "N69", N_("이름바꾸기"), kNone, H(N69Click), 0, mfNone, 0},
  SEP("mnuEdit2"),
  {"mnuEdit2", "N902", N_("시계방향으로 90도 회전 후 저장(&W)"), kNone, H(N902Click), 0, mfNone, 0},
  {"mnuEdit2", "N903", N_("반시계 방향으로 -90도 회전 후 저장(&Q)"), kNone, H(N903Click), 0, mfNone, 0},
  SEP("mnuEdit2"),
  {"mnuEdit2", "N71", N_("모두선택"), kNone, H(N71Click), 0, mfNone, 0},
  {"mnuEdit2", "N72", N_("선택영역 클립보드에 저장"), kNone, H(N72Click), 0, mfNone, 0},
  {"VM_MainMenu2", "mnuView2", N_("보기(&V)"), kNone, NOH, fSub, mfNone, 0},
  {"mnuView2", "N73", N_("목록보기"), kNone, H(N73Click), 0, mfNone, 0},
  {"mnuView2", "mnuLarge2", N_("크게보기"), kNone, H(N23Click), fCheck | fChecked | fDisabled, mfNone, 0},
  {"mnuView2", "mnuSlideShow2", N_("연속보기"), kNone, NOH, fSub, mfNone, 0},
  {"mnuSlideShow2", "mnuSlideNone2", N_("연속보기없음"), kNone, NOH, fCheck | fChecked, mfNone, 0},
  {"mnuSlideShow2", "N222", N_("2초"), kNone, H(N222Click), 0, mfNone, 0},
  {"mnuSlideShow2", "N410", N_("4초"), kNone, H(N410Click), 0, mfNone, 0},
  {"mnuSlideShow2", "N610", N_("6초"), kNone, H(N610Click), 0, mfNone, 0},
  {"mnuSlideShow2", "N810", N_("8초"), kNone, H(N810Click), 0, mfNone, 0},
  {"mnuView2", "N76", N_("전체화면"), kNone, H(N76Click), 0, mfNone, 0},
  {"mnuView2", "mnuHideTopBar2", N_("메인툴바 숨기기"), kNone, H(mnuHideTopBar2Click), fCheck, mfNone, 0},
  SEP("mnuView2"),
  {"mnuView2", "mnuActual2", N_("원본크기"), kNone, H(mnuActual2Click), fHidden, mfNone, 0},
  {"mnuView2", "mnuRefit2", N_("기본보기"), kNone, H(mnuRefit2Click), fHidden, mfNone, 0},
  {"mnuView2", "N78", N_("큰 이미지만 화면 맞춤"), kNone, H(N78Click), fCheck, mfFitMode, sstBigSize},
  {"mnuView2", "N79", N_("화면에 맞춤"), kNone, H(N79Click), fCheck, mfFitMode, sstNorSize},
  {"mnuView2", "N80", N_("화면 너비에 맞춤"), kNone, H(N80Click), fCheck, mfFitMode, sstWidth},
  {"mnuView2", "N81", N_("화면 높이에 맞춤"), kNone, H(N81Click), fCheck, mfFitMode, sstHeight},
  {"mnuView2", "N82", N_("원본 크기로 보기"), kNone, H(N82Click), fCheck, mfFitMode, sstOrijinal},
  SEP("mnuView2"),
  {"mnuView2", "mnuPrev2", N_("이전 이미지"), kNone, H(PreImage_ShortCutClick), 0, mfNone, 0},
  {"mnuView2", "mnuNext2", N_("다음 이미지"), kNone, H(NextImage_ShortCutClick), 0, mfNone, 0},
  {"mnuView2", "mnuFirst2", N_("처음 이미지로"), kNone, H(StartImage_ShortCutClick), 0, mfNone, 0},
  {"mnuView2", "mnuLast2", N_("마지막 이미지로"), kNone, H(EndImage_ShortCutClick), 0, mfNone, 0},
  SEP("mnuView2"),
  {"mnuView2", "mnuRefresh2", N_("새로고침"), kNone, NOH, 0, mfNone, 0},
  {"VM_MainMenu2", "mnuTools2", N_("도구(&T)"), kNone, NOH, fSub, mfNone, 0},
  {"mnuTools2", "N90", N_("파일 이동"), kNone, H(N90Click), 0, mfNone, 0},
  {"mnuTools2", "N92", N_("칼라 / 필터효과"), kNone, H(N92Click), fHidden, mfNone, 0},
  {"mnuTools2", "N93", N_("포맷 변환하기"), kNone, H(N93Click), 0, mfNone, 0},
  {"mnuTools2", "N94", N_("크기 변경하기"), kNone, H(N94Click), 0, mfNone, 0},
  {"mnuTools2", "N95", N_("회전하기"), kNone, H(N95Click), 0, mfNone, 0},
  {"mnuTools2", "mnuOption2", N_("환경설정"), kNone, H(mnuOption1Click), 0, mfNone, 0},
  SEP("mnuTools2"),
  {"mnuTools2", "mnuJpegInfo2", N_("디카정보"), kNone, H(mnuJpegInfo1Click), fDisabled, mfNone, 0},
  {"mnuTools2", "mnuWallpaper2", N_("이미지 배경으로 지정"), kNone, NOH, fSub, mfNone, 0},
  {"mnuWallpaper2", "N99", N_("가운데"), kNone, H(N49Click), 0, mfNone, 0},
  {"mnuWallpaper2", "N100", N_("바둑판식"), kNone, H(N50Click), 0, mfNone, 0},
  {"mnuWallpaper2", "N101", N_("늘리기"), kNone, H(N51Click), 0, mfNone, 0},
  {"mnuWallpaper2", "mnuWallReset2", N_("지우기"), kNone, H(mnuWallReset1Click), 0, mfNone, 0},
  SEP("mnuTools2"),
  {"mnuTools2", "mnuLanguage2", N_("언어"), kNone, NOH, fSub, mfNone, 0},
  {"mnuLanguage2", "mnuLangAuto2", N_("시스템의 기본 언어"), kNone, H(mnuLangAuto1Click), fCheck, mfLanguage2, -1},
  {"VM_MainMenu2", "mnuHelp2", N_("도움말(&H)"), kNone, NOH, fSub, mfNone, 0},
  {"mnuHelp2", "mnuAbout2", N_("벰믹 정보"), kNone, H(mnuAbout1Click), 0, mfNone, 0},

  // ---------------------------------------------------------------- image view context menu
  {nullptr, "ShortCutPopupMenu", "ShortCutPopupMenu", kNone, NOH, fSub, mfNone, 0},
  {"ShortCutPopupMenu", "scOpen", N_("열기"), kNone, H(mnuOpen2Click), 0, mfNone, 0},
  SEP("ShortCutPopupMenu"),
  {"ShortCutPopupMenu", "N156", N_("목록보기"), kNone, H(N156Click), 0, mfNone, 0},
  {"ShortCutPopupMenu", "N157", N_("크게보기"), kNone, H(N23Click), fCheck, mfNone, 0},
  {"ShortCutPopupMenu", "N158", N_("전체화면"), K(Qt::ALT | Qt::Key_Return), H(N76Click), fCheck, mfNone, 0},
  {"ShortCutPopupMenu", "N159", N_("연속보기"), kNone, H(N222Click), fCheck, mfNone, 0},
  SEP("ShortCutPopupMenu"),
  {"ShortCutPopupMenu", "scFitBig", N_("큰 이미지만 화면에 맞춤"), kNone, H(scFitModeClick), fCheck, mfFitMode, sstBigSize},
  {"ShortCutPopupMenu", "scFitScreen", N_("화면에 맞춤"), kNone, H(scFitModeClick), fCheck, mfFitMode, sstNorSize},
  {"ShortCutPopupMenu", "scFitWidth", N_("화면 너비에 맞춤"), kNone, H(scFitModeClick), fCheck, mfFitMode, sstWidth},
  {"ShortCutPopupMenu", "scFitHeight", N_("화면 높이에 맞춤"), kNone, H(scFitModeClick), fCheck, mfFitMode, sstHeight},
  {"ShortCutPopupMenu", "scActual", N_("원본 크기로 보기"), kNone, H(scFitModeClick), fCheck, mfFitMode, sstOrijinal},
  SEP("ShortCutPopupMenu"),
  {"ShortCutPopupMenu", "N200", N_("칼라/필터"), K(Qt::CTRL | Qt::Key_E), H(N200Click), 0, mfNone, 0},
  {"ShortCutPopupMenu", "N164", N_("회전하기"), K(Qt::CTRL | Qt::Key_R), H(N164Click), 0, mfNone, 0},
  {"ShortCutPopupMenu", "N165", N_("포맷 변환하기"), K(Qt::CTRL | Qt::Key_F), H(N165Click), 0, mfNone, 0},
  {"ShortCutPopupMenu", "N166", N_("크기 변경하기"), K(Qt::CTRL | Qt::Key_T), H(N166Click), 0, mfNone, 0},
  SEP("ShortCutPopupMenu"),
  {"ShortCutPopupMenu", "N173", N_("바탕화면 지정"), kNone, NOH, fSub, mfNone, 0},
  {"N173", "N174", N_("가운데"), kNone, H(N49Click), 0, mfNone, 0},
  {"N173", "N175", N_("바둑판식"), kNone, H(N50Click), 0, mfNone, 0},
  {"N173", "N176", N_("늘이기"), kNone, H(N51Click), 0, mfNone, 0},
  {"N173", "scWallReset", N_("지우기"), kNone, H(mnuWallReset1Click), 0, mfNone, 0},
  {"ShortCutPopupMenu", "N187", N_("인쇄하기"), K(Qt::CTRL | Qt::Key_P), H(N186Click), 0, mfNone, 0},
  {"ShortCutPopupMenu", "scOption", N_("환경설정"), K(Qt::Key_F4), H(mnuOption1Click), 0, mfNone, 0},
  {"ShortCutPopupMenu", "scProperties", N_("파일 속성"), kNone, H(N63Click), 0, mfNone, 0},
  // hidden shortcut items
  {"ShortCutPopupMenu", "OpenFile_ShortCut", N_("파일열기"), kNone, H(mnuOpen2Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "PreImage_ShortCut", "", kNone, H(PreImage_ShortCutClick), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N192", "", kNone, H(PreImage_ShortCutClick), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "NextImage_ShortCut", "", kNone, H(NextImage_ShortCutClick), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N191", "", K(QKeyCombination(Qt::Key_Space)), H(NextImage_ShortCutClick), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "StartImage_ShortCut", "", K(QKeyCombination(Qt::Key_Home)), H(StartImage_ShortCutClick), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "EndImage_ShortCut", "", K(QKeyCombination(Qt::Key_End)), H(EndImage_ShortCutClick), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N161", N_("원본크기"), kNone, H(mnuActual2Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N162", N_("기본보기"), K(Qt::CTRL | Qt::Key_B), H(mnuRefit2Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N107", N_("이미지 확대"), kNone, H(N107Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N108", N_("이미지 축소"), kNone, H(N108Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N116", N_("종료"), K(Qt::ALT | Qt::Key_F4), H(mnuExit1Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N193", N_("도움말"), K(QKeyCombination(Qt::Key_F1)), H(mnuAbout1Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N180", N_("파일이름 변경"), K(QKeyCombination(Qt::Key_F2)), H(N69Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N196", N_("화면전환"), K(Qt::ALT | Qt::Key_Return), H(FullSize_ShortCutClick), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "ESC1", "", K(QKeyCombination(Qt::Key_Escape)), H(Esc2Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "enter1", "", K(QKeyCombination(Qt::Key_Return)), H(Enter2Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N197", N_("삭제"), K(QKeyCombination(Qt::Key_Delete)), H(N68Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N198", N_("저장"), K(Qt::CTRL | Qt::Key_S), H(N9Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N199", N_("복사"), K(Qt::CTRL | Qt::Key_C), H(N64Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N204", N_("자른 선택 영역 저장"), K(Qt::ALT | Qt::Key_S), H(N204Click), fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N201", "", K(QKeyCombination(Qt::Key_Left)), NOH, fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N202", "", K(QKeyCombination(Qt::Key_Right)), NOH, fHidden, mfNone, 0},
  {"ShortCutPopupMenu", "N203", "", K(QKeyCombination(Qt::Key_Up)), NOH, fHidden, mfNone, 0},

  // ---------------------------------------------------------------- main window's hidden keys
  {nullptr, "Main_ShortPopup", "Main_ShortPopup", kNone, NOH, fSub, mfNone, 0},
  {"Main_ShortPopup", "FullSize_ShortCut", "", K(Qt::ALT | Qt::Key_Return), H(FullSize_ShortCutClick), fHidden, mfNone, 0},
  {"Main_ShortPopup", "Esc2", "", K(QKeyCombination(Qt::Key_Escape)), H(Esc2Click), fHidden, mfNone, 0},
  {"Main_ShortPopup", "Enter2", "", K(QKeyCombination(Qt::Key_Return)), H(Enter2Click), fHidden, mfNone, 0},

  // ---------------------------------------------------------------- browser list: selected files
  {nullptr, "FileSel_PopupMenu", "FileSel_PopupMenu", kNone, NOH, fSub, mfNone, 0},
  {"FileSel_PopupMenu", "N133", N_("크게보기"), kNone, H(N133Click), 0, mfNone, 0},
  {"FileSel_PopupMenu", "fsSlideShow", N_("연속보기"), kNone, H(N222Click), 0, mfNone, 0},
  SEP("FileSel_PopupMenu"),
  {"FileSel_PopupMenu", "fsTrans", N_("칼라/ 필터"), K(Qt::CTRL | Qt::Key_E), H(N41Click), 0, mfNone, 0},
  {"FileSel_PopupMenu", "fsRotate", N_("회전하기"), K(Qt::CTRL | Qt::Key_R), H(N44Click), 0, mfNone, 0},
  {"FileSel_PopupMenu", "fsFormat", N_("포맷 변환하기"), K(Qt::CTRL | Qt::Key_F), H(N42Click), 0, mfNone, 0},
  {"FileSel_PopupMenu", "fsSize", N_("크기 변경하기"), K(Qt::CTRL | Qt::Key_T), H(N43Click), 0, mfNone, 0},
  SEP("FileSel_PopupMenu"),
  {"FileSel_PopupMenu", "N140", N_("잘라내기"), K(Qt::CTRL | Qt::Key_X), H(N14Click), 0, mfNone, 0},
  {"FileSel_PopupMenu", "N141", N_("복사"), K(Qt::CTRL | Qt::Key_C), H(N15Click), 0, mfNone, 0},
  {"FileSel_PopupMenu", "fsCopyOriginal", N_("원본 크기로 복사"), K(Qt::CTRL | Qt::Key_W), H(fsCopyOriginalClick), 0, mfNone, 0},
  {"FileSel_PopupMenu", "N143", N_("삭제"), K(QKeyCombination(Qt::Key_Delete)), H(N17Click), 0, mfNone, 0},
  {"FileSel_PopupMenu", "N144", N_("이름 바꾸기"), K(QKeyCombination(Qt::Key_F2)), H(N18Click), 0, mfNone, 0},
  SEP("FileSel_PopupMenu"),
  {"FileSel_PopupMenu", "fsWallpaper", N_("바탕화면 지정"), kNone, NOH, fSub, mfNone, 0},
  {"fsWallpaper", "fsWallCenter", N_("가운데"), kNone, H(N49Click), 0, mfNone, 0},
  {"fsWallpaper", "fsWallTile", N_("바둑판식"), kNone, H(N50Click), 0, mfNone, 0},
  {"fsWallpaper", "fsWallStretch", N_("늘이기"), kNone, H(N51Click), 0, mfNone, 0},
  {"fsWallpaper", "fsWallReset", N_("지우기"), kNone, H(mnuWallReset1Click), 0, mfNone, 0},
  {"FileSel_PopupMenu", "fsPrint", N_("인쇄하기"), K(Qt::CTRL | Qt::Key_P), H(N185Click), 0, mfNone, 0},
  {"FileSel_PopupMenu", "fsOption", N_("환경설정"), K(QKeyCombination(Qt::Key_F4)), H(mnuOption1Click), 0, mfNone, 0},
  {"FileSel_PopupMenu", "N149", N_("파일 속성"), kNone, H(N11Click), 0, mfNone, 0},
  // hidden
  {"FileSel_PopupMenu", "fsSave", N_("저장"), K(Qt::CTRL | Qt::Key_S), H(N9Click), fHidden, mfNone, 0},
  {"FileSel_PopupMenu", "fsNewFolder", N_("새폴더"), K(Qt::CTRL | Qt::Key_N), H(fsNewFolderClick), fHidden, mfNone, 0},
  {"FileSel_PopupMenu", "fsPaste", N_("붙여넣기"), K(Qt::CTRL | Qt::Key_V), H(mnuPaste1Click), fHidden, mfNone, 0},
  {"FileSel_PopupMenu", "fsSelectAll", N_("모두 선택"), K(Qt::CTRL | Qt::Key_A), H(fsSelectAllClick), fHidden, mfNone, 0},
  {"FileSel_PopupMenu", "fsExit", N_("종료"), K(Qt::ALT | Qt::Key_F4), H(mnuExit1Click), fHidden, mfNone, 0},
  {"FileSel_PopupMenu", "fsAbout", N_("도움말"), K(QKeyCombination(Qt::Key_F1)), H(mnuAbout1Click), fHidden, mfNone, 0},
  {"FileSel_PopupMenu", "fsRefresh", N_("새로고침"), K(QKeyCombination(Qt::Key_F5)), H(fsRefreshClick), fHidden, mfNone, 0},
  {"FileSel_PopupMenu", "N1110", "Enter", K(QKeyCombination(Qt::Key_Return)), H(mnuOpen1Click), fHidden, mfNone, 0},

  // ---------------------------------------------------------------- browser list background
  {nullptr, "Shell_PopupMenu", "Shell_PopupMenu", kNone, NOH, fSub, mfNone, 0},
  {"Shell_PopupMenu", "shNewFolder", N_("새폴더"), kNone, H(fsNewFolderClick), 0, mfNone, 0},
  SEP("Shell_PopupMenu"),
  {"Shell_PopupMenu", "shListStyle", N_("화면 스타일"), kNone, NOH, fSub, mfNone, 0},
  {"shListStyle", "shStylePreview", N_("미리보기"), kNone, H(N109Click), fCheck, mfListStyle, vstPreView},
  {"shListStyle", "shStyleIcon", N_("아이콘"), kNone, H(N104Click), fCheck, mfListStyle, vstIcon},
  {"shListStyle", "shStyleSmall", N_("간단히"), kNone, H(N105Click), fCheck, mfListStyle, vstSmallIcon},
  {"shListStyle", "shStyleReport", N_("자세히"), kNone, H(N106Click), fCheck, mfListStyle, vstReport},
  {"Shell_PopupMenu", "shSort", N_("아이콘 정렬"), kNone, NOH, fSub, mfNone, 0},
  {"shSort", "shSortName", N_("이름"), kNone, H(mnuSortName1Click), fCheck, mfSortKey, slstName},
  {"shSort", "shSortVariety", N_("종류"), kNone, H(mnuSortVariety1Click), fCheck, mfSortKey, slstVariety},
  {"shSort", "shSortSize", N_("크기"), kNone, H(mnuSortSize1Click), fCheck, mfSortKey, slstSize},
  {"shSort", "shSortDate", N_("날짜"), kNone, H(mnuSortDate1Click), fCheck, mfSortKey, slstDate},
  SEP("shSort"),
  {"shSort", "shSortAsc", N_("오름차순"), kNone, H(mnuSortAsc1Click), fCheck, mfSortDirection, 0},
  {"shSort", "shSortDesc", N_("내림차순"), kNone, H(mnuSortDesc1Click), fCheck, mfSortDirection, 1},
  SEP("Shell_PopupMenu"),
  {"Shell_PopupMenu", "N131", N_("숨겨진 파일 보여줌"), kNone, H(N131Click), fCheck | fAutoCheck, mfNone, 0},
  {"Shell_PopupMenu", "N132", N_("이미지 파일만 보기"), kNone, H(N132Click), fCheck | fAutoCheck, mfNone, 0},
  SEP("Shell_PopupMenu"),
  {"Shell_PopupMenu", "shPaste", N_("붙여넣기"), kNone, H(mnuPaste1Click), 0, mfNone, 0},
  {"Shell_PopupMenu", "shSelectAll", N_("모두선택"), kNone, H(fsSelectAllClick), 0, mfNone, 0},
  {"Shell_PopupMenu", "shRefresh", N_("새로고침"), kNone, H(fsRefreshClick), 0, mfNone, 0},

  // ---------------------------------------------------------------- fit modes, list styles
  {nullptr, "ViewOpPopupMenu", "ViewOpPopupMenu", kNone, NOH, fSub, mfNone, 0},
  {"ViewOpPopupMenu", "NN28", N_("큰 이미지만 화면에 맞춤"), kNone, H(NN28Click), fCheck, mfFitMode, sstBigSize},
  {"ViewOpPopupMenu", "N29", N_("화면에 맞춤"), kNone, H(N29Click), fCheck, mfFitMode, sstNorSize},
  {"ViewOpPopupMenu", "N30", N_("화면 너비에 맞춤"), kNone, H(N30Click), fCheck, mfFitMode, sstWidth},
  {"ViewOpPopupMenu", "N31", N_("화면 높이에 맞춤"), kNone, H(N31Click), fCheck, mfFitMode, sstHeight},
  {"ViewOpPopupMenu", "voActual", N_("원본 크기로 보기"), kNone, H(N82Click), fCheck, mfFitMode, sstOrijinal},
  {nullptr, "FileListOpoupMenu", "FileListOpoupMenu", kNone, NOH, fSub, mfNone, 0},
  {"FileListOpoupMenu", "N109", N_("미리보기"), kNone, H(N109Click), fCheck, mfListStyle, vstPreView},
  {"FileListOpoupMenu", "N104", N_("아이콘"), kNone, H(N104Click), fCheck, mfListStyle, vstIcon},
  {"FileListOpoupMenu", "N105", N_("간단히"), kNone, H(N105Click), fCheck, mfListStyle, vstSmallIcon},
  {"FileListOpoupMenu", "N106", N_("자세히"), kNone, H(N106Click), fCheck, mfListStyle, vstReport},
};
// clang-format on

#undef N_
#undef H
#undef NOH
#undef SEP

// Dynamic property on each bound QAction holding its handler name; HandlerName() reads it back.
constexpr char kHandlerProperty[] = "vmHandler";
// Dynamic property holding the item's family as an int. CheckRadioItem reads it to find the item's
// group.
constexpr char kFamilyProperty[] = "vmFamily";
}  // namespace

// Builds every menu from kItems in a single pass. Each root becomes a QMenu owned by FMenuHost.
// Each fSub row becomes a nested QMenu, also recorded in FMenus so later rows can name it as
// parent. Every other non-separator row becomes a QAction recorded by name in FItems. Each item
// then receives its shortcut, initial flags, tag, family and handler binding. Afterwards the named
// menu members are looked up, and the change and show signals are wired.
void TVM_DM::BuildMenus() {
  // The host widget is the QObject parent of every root menu, and submenus are parented to their
  // menus. Destroying or replacing FMenuHost therefore deletes the whole tree, including the
  // actions parented to those menus.
  FMenuHost = std::make_unique<QWidget>();
  FMenuHost->setObjectName(QStringLiteral("VM_DM"));
  // Table order is the build order. A parent must already be in FMenus when its children are
  // reached, and items appear in their menu in the order of their rows.
  for (const TItemDesc& d : kItems) {
    const QString name = QString::fromUtf8(d.Name);
    const QString caption = QString::fromUtf8(d.Caption);
    // A root row (Parent == nullptr) only creates a top-level menu. It is kept in FMenus but not
    // in FItems, so Item() and FindItem() never return a root.
    if (!d.Parent) {
      auto* root = new QMenu(FMenuHost.get());
      root->setObjectName(name);
      FMenus.insert(name, root);
      continue;
    }
    // Looks the parent up by name. A misspelt or later-declared parent yields nullptr from
    // value(), which the assertion catches.
    QMenu* parent = FMenus.value(QString::fromUtf8(d.Parent));
    RTL_ASSERT(parent, "menu item before its menu");
    // Separators are recognised by caption, not by name. They are added to the parent and skip
    // every later step, so they carry no flags, key or handler.
    if (caption == QLatin1String("-")) {
      parent->addSeparator();
      continue;
    }
    QAction* item = nullptr;
    // For a submenu, the QAction that represents it in its parent is the item that gets the name,
    // flags and shortcut below. The QMenu itself is what FMenus stores as a parent for the
    // following rows.
    if (d.Flags & fSub) {
      auto* sub = new QMenu(caption, parent);
      sub->setObjectName(name);
      item = sub->menuAction();
      parent->addMenu(sub);
      FMenus.insert(name, sub);
    } else {
      // The action is parented to its menu, so the menu owns it.
      item = new QAction(caption, parent);
      parent->addAction(item);
    }
    item->setObjectName(name);
    // Names are unique across all menus, since FItems is one flat map. Reusing a name, even under
    // a different root, fails this assertion.
    RTL_ASSERT(!FItems.contains(name), "two menu items with one name");
    FItems.insert(name, item);
    // SetShortCut receives the key restored from its combined int. Rows with kNone skip it.
    if (d.Key) SetShortCut(item, QKeyCombination::fromCombined(d.Key));
    // setCheckable is set before setChecked, so that an fChecked row starts out checked.
    if (d.Flags & fCheck) item->setCheckable(true);
    // Every item gets an explicit check state. Without fChecked it is false.
    item->setChecked(d.Flags & fChecked);
    item->setEnabled(!(d.Flags & fDisabled));
    // Hidden items stay in their menu and keep their shortcut, so they work only through keys;
    // e.g. N191 (Space) calls NextImage_ShortCutClick without ever being shown.
    item->setVisible(!(d.Flags & fHidden));
    // The tag is stored for every item, including those outside a family, where it is 0 unless the
    // row says otherwise.
    item->setData(d.Tag);
    // Families span menus: e.g. mfFitMode collects N78–N82, scFitBig–scActual and NN28–voActual,
    // and CheckFamily updates all of them together.
    if (d.Family != mfNone) AddToFamily(item, d.Family);
    // Items with a handler get Dispatch. A handler-less checkable item (like N22 or mnuSlideNone2)
    // gets the lambda below instead, which undoes Qt's toggle so its check stays as built.
    // Handler-less items that are not checkable get no connection at all.
    if (d.Handler) {
      BindItem(item, d.Handler, QString::fromUtf8(d.HandlerName), d.Flags & fAutoCheck);
    } else if ((d.Flags & fCheck) && !(d.Flags & fAutoCheck)) {
      // An item without a handler keeps its check: a click changes nothing.
      connect(item, &QAction::triggered, item, [item](bool checked) { item->setChecked(!checked); });
    }
  }
  // The named menu members are fetched from FMenus after the loop. If a root row were absent from
  // kItems, the member would be nullptr.
  VM_MainMenu1 = FMenus.value(QStringLiteral("VM_MainMenu1"));
  VM_MainMenu2 = FMenus.value(QStringLiteral("VM_MainMenu2"));
  ShortCutPopupMenu = FMenus.value(QStringLiteral("ShortCutPopupMenu"));
  ViewOpPopupMenu = FMenus.value(QStringLiteral("ViewOpPopupMenu"));
  FileListOpoupMenu = FMenus.value(QStringLiteral("FileListOpoupMenu"));
  Shell_PopupMenu = FMenus.value(QStringLiteral("Shell_PopupMenu"));
  FileSel_PopupMenu = FMenus.value(QStringLiteral("FileSel_PopupMenu"));
  Main_ShortPopup = FMenus.value(QStringLiteral("Main_ShortPopup"));

  // Any change of a popup's item (a command checking or enabling it) shows the cursor.
  for (QMenu* popup : {ShortCutPopupMenu, ViewOpPopupMenu, FileListOpoupMenu, Shell_PopupMenu,
                       FileSel_PopupMenu, Main_ShortPopup})
    for (QAction* item : popup->findChildren<QAction*>())
      connect(item, &QAction::changed, this, &TVM_DM::ShortCutPopupMenuChange);
  // aboutToShow runs just before these two popups open, so their handlers can adjust items first.
  connect(Shell_PopupMenu, &QMenu::aboutToShow, this, &TVM_DM::Shell_PopupMenuPopup);
  connect(FileSel_PopupMenu, &QMenu::aboutToShow, this, &TVM_DM::FileSel_PopupMenuPopup);
}

// Tags an item with its family twice: as a property, for CheckRadioItem, and in FFamilies, which
// holds several items per family key, for CheckFamily.
void TVM_DM::AddToFamily(QAction* item, TMenuFamily family) {
  item->setProperty(kFamilyProperty, int(family));
  FFamilies.insert(family, item);
}

// Stores the handler name on the action and connects triggered to Dispatch. The connection's
// context is this, so it ends when TVM_DM is destroyed. The lambda holds its own copy of
// handlerName.
void TVM_DM::BindItem(QAction* item, TItemHandler handler, const QString& handlerName, bool autoCheck) {
  item->setProperty(kHandlerProperty, handlerName);
  connect(item, &QAction::triggered, this, [this, item, handler, handlerName, autoCheck](bool checked) {
    Dispatch(item, handler, handlerName, autoCheck, checked);
  });
}

// Runs a menu command. First it undoes Qt's automatic toggle unless the item is fAutoCheck. Then,
// inside Guarded, it offers the command to OnCommand. If OnCommand is set and returns true, it has
// handled the item and the member handler is skipped; otherwise the member handler is called with
// the item.
void TVM_DM::Dispatch(QAction* item, TItemHandler handler, const QString& handlerName, bool autoCheck,
                      bool checked) {
  // Qt has toggled a checkable item already; here only the command sets check marks.
  if (item->isCheckable() && !autoCheck) item->setChecked(!checked);
  // E.g. for mnuSortName1 (fCheck, no fAutoCheck) the check is already restored here, so
  // mnuSortName1Click decides the marks, typically via CheckFamily. For N131 (fAutoCheck) the
  // handler sees the new state already applied.
  Guarded([&] {
    if (OnCommand && OnCommand(item, handlerName)) return;
    (this->*handler)(item);
  });
}

// Returns nullptr for an unknown name. Callers that expect the item to exist should use Item()
// instead.
QAction* TVM_DM::FindItem(const QString& name) const { return FItems.value(name); }

// Like FindItem, but a missing name throws rtl::EAssertionFailed naming the item, rather than
// returning nullptr.
QAction* TVM_DM::Item(const QString& name) const {
  QAction* item = FItems.value(name);
  if (!item) throw rtl::EAssertionFailed("no menu item " + name.toStdString());
  return item;
}

// Covers roots and submenus alike, since both were inserted into FMenus; an unknown name yields
// nullptr.
QMenu* TVM_DM::FindMenu(const QString& name) const { return FMenus.value(name); }

// Collects every non-separator action by walking the eight root menus depth-first. A submenu's own
// action is listed just before its contents. The roots themselves are not included, and the order
// follows the roots listed below rather than the table.
QList<QAction*> TVM_DM::Items() const {
  QList<QAction*> result;
  std::function<void(const QMenu*)> walk = [&](const QMenu* m) {
    for (QAction* a : m->actions()) {
      if (a->isSeparator()) continue;
      result << a;
      // Recurses only through actions that carry a submenu, so the depth equals the nesting in
      // kItems.
      if (a->menu()) walk(a->menu());
    }
  };
  for (const QMenu* root : {VM_MainMenu1, VM_MainMenu2, ShortCutPopupMenu, Main_ShortPopup, FileSel_PopupMenu,
                            Shell_PopupMenu, ViewOpPopupMenu, FileListOpoupMenu})
    walk(root);
  return result;
}

// Reads the name set by BindItem. An item without a handler has no such property, so the result is
// an empty QString.
QString TVM_DM::HandlerName(const QAction* item) { return item->property(kHandlerProperty).toString(); }

// Sets the check of every item in the family by comparing its tag with value. This keeps
// duplicates in different menus in step: e.g. CheckFamily(mfSortKey, slstDate) checks both
// mnuSortDate1 and shSortDate, and unchecks the other six sort-key items.
void TVM_DM::CheckFamily(TMenuFamily family, int value) {
  for (QAction* item : FFamilies.values(family)) item->setChecked(item->data().toInt() == value);
}

// Makes item the single checked member of its family, unlike CheckFamily, which matches by tag.
// E.g. for scFitWidth it also unchecks N80 and N30, even though they stand for the same mode.
void TVM_DM::CheckRadioItem(QAction* item) {
  const int family = item->property(kFamilyProperty).toInt();
  // An item outside any family has no group to clear, so it is simply checked.
  if (family == mfNone) {
    item->setChecked(true);
    return;
  }
  for (QAction* other : FFamilies.values(family)) other->setChecked(other == item);
}

}  // namespace viewer
