/*
 * Supplies the numbers that window code passes around; nothing here runs or holds state. Values
 * repeat between groups, so a number means something only together with its namespace: 1 is
 * Msg::Create, Show::ShowNormal, Ht::Client and Wa::Active. Many groups serve a particular
 * message: SizeType goes with Msg::Size, Wa with Msg::Activate, Ht with Msg::NcHitTest and Sc with
 * Msg::SysCommand. Some groups hold bits to be combined and others hold plain numbers to be
 * compared whole, and the two must not be mixed.
 */
#pragma once
// Codes of the window system: message numbers, window and class styles, show commands,
// position flags, hit-test and system-command codes, virtual keys and the other small numbers
// that callers store, compare and compute with. They keep the classic values, so a range test
// such as "every key message" (Msg::KeyFirst..Msg::KeyLast) or "a system command" (>= 0xF000)
// works on them as it did there. Single values and flag sets are constants in small
// namespaces, usable directly in switch statements over a uint32_t message number.

#include <cstdint>

#include "platform/base/error.h"

namespace plat::win {

namespace Msg {
inline constexpr uint32_t Null = 0x0000;
// In the classic order NcCreate comes before Create, and Destroy before NcDestroy. Data tied to a
// window is therefore released at NcDestroy, after which no further message is expected.
inline constexpr uint32_t Create = 0x0001;
inline constexpr uint32_t Destroy = 0x0002;
inline constexpr uint32_t Move = 0x0003;
// wParam holds a SizeType value; lParam packs the new client width in its low 16 bits and the
// height in the next 16.
inline constexpr uint32_t Size = 0x0005;
// Only the low 16 bits of wParam hold the Wa value; the high word tells whether the window is
// minimized. A wParam of 0x00010000 is thus Wa::Inactive for a minimized window, which a
// comparison of the whole word would miss.
inline constexpr uint32_t Activate = 0x0006;
inline constexpr uint32_t SetFocus = 0x0007;
inline constexpr uint32_t KillFocus = 0x0008;
inline constexpr uint32_t Enable = 0x000A;
inline constexpr uint32_t SetRedraw = 0x000B;
inline constexpr uint32_t SetText = 0x000C;
inline constexpr uint32_t GetText = 0x000D;
inline constexpr uint32_t GetTextLength = 0x000E;
// Made on demand while a part of the window is invalid, not queued once per change. A handler that
// does not validate the area gets the message again and again.
inline constexpr uint32_t Paint = 0x000F;
inline constexpr uint32_t Close = 0x0010;
inline constexpr uint32_t QueryEndSession = 0x0011;
// Ends the message loop, because retrieving it makes the classic get-message call answer 0. It
// belongs to the thread and not to a window, so a window procedure does not see it.
inline constexpr uint32_t Quit = 0x0012;
inline constexpr uint32_t QueryOpen = 0x0013;
inline constexpr uint32_t EraseBkgnd = 0x0014;
inline constexpr uint32_t SysColorChange = 0x0015;
inline constexpr uint32_t EndSession = 0x0016;
inline constexpr uint32_t ShowWindow = 0x0018;
inline constexpr uint32_t WinIniChange = 0x001A;
inline constexpr uint32_t ActivateApp = 0x001C;
inline constexpr uint32_t CancelMode = 0x001F;
inline constexpr uint32_t SetCursor = 0x0020;
inline constexpr uint32_t MouseActivate = 0x0021;
inline constexpr uint32_t ChildActivate = 0x0022;
inline constexpr uint32_t GetMinMaxInfo = 0x0024;
inline constexpr uint32_t DrawItem = 0x002B;
inline constexpr uint32_t MeasureItem = 0x002C;
inline constexpr uint32_t SetFont = 0x0030;
inline constexpr uint32_t GetFont = 0x0031;
// Comes before the change, when the position record can still be altered; WindowPosChanged comes
// after it. Default handling of the latter is what produces Size and Move, so a window that
// handles it without passing it on gets neither.
inline constexpr uint32_t WindowPosChanging = 0x0046;
inline constexpr uint32_t WindowPosChanged = 0x0047;
inline constexpr uint32_t Notify = 0x004E;
inline constexpr uint32_t Help = 0x0053;
inline constexpr uint32_t ContextMenu = 0x007B;
inline constexpr uint32_t StyleChanging = 0x007C;
inline constexpr uint32_t StyleChanged = 0x007D;
inline constexpr uint32_t DisplayChange = 0x007E;
inline constexpr uint32_t GetIcon = 0x007F;
inline constexpr uint32_t SetIcon = 0x0080;
inline constexpr uint32_t NcCreate = 0x0081;
inline constexpr uint32_t NcDestroy = 0x0082;
inline constexpr uint32_t NcCalcSize = 0x0083;
// The answer is an Ht code, which then travels in wParam of the NcMouseMove and Nc button
// messages.
inline constexpr uint32_t NcHitTest = 0x0084;
inline constexpr uint32_t NcPaint = 0x0085;
inline constexpr uint32_t NcActivate = 0x0086;
inline constexpr uint32_t GetDlgCode = 0x0087;
// The non-client mouse messages run in the same order as the client ones, 0x0160 lower:
// NcLButtonDown 0x00A1 + 0x0160 = LButtonDown 0x0201. They carry an Ht code in wParam instead of
// Mk flags, and screen instead of client coordinates.
inline constexpr uint32_t NcMouseMove = 0x00A0;
inline constexpr uint32_t NcLButtonDown = 0x00A1;
inline constexpr uint32_t NcLButtonUp = 0x00A2;
inline constexpr uint32_t NcLButtonDblClk = 0x00A3;
inline constexpr uint32_t NcRButtonDown = 0x00A4;
inline constexpr uint32_t NcRButtonUp = 0x00A5;
inline constexpr uint32_t NcRButtonDblClk = 0x00A6;
inline constexpr uint32_t NcMButtonDown = 0x00A7;
inline constexpr uint32_t NcMButtonUp = 0x00A8;
inline constexpr uint32_t NcMButtonDblClk = 0x00A9;
// Shares its value with KeyDown, so a switch can have only one of the two as a case label. The Sys
// forms lie 4 above the plain ones: Char 0x0102 + 4 = SysChar 0x0106.
inline constexpr uint32_t KeyFirst = 0x0100;
inline constexpr uint32_t KeyDown = 0x0100;
inline constexpr uint32_t KeyUp = 0x0101;
inline constexpr uint32_t Char = 0x0102;
inline constexpr uint32_t DeadChar = 0x0103;
inline constexpr uint32_t SysKeyDown = 0x0104;
inline constexpr uint32_t SysKeyUp = 0x0105;
inline constexpr uint32_t SysChar = 0x0106;
inline constexpr uint32_t SysDeadChar = 0x0107;
inline constexpr uint32_t KeyLast = 0x0108;
inline constexpr uint32_t InitDialog = 0x0110;
// The low 16 bits of wParam are the item or control number and the high 16 the notification code,
// so the number has to be cut out before it is compared.
inline constexpr uint32_t Command = 0x0111;
inline constexpr uint32_t SysCommand = 0x0112;
inline constexpr uint32_t Timer = 0x0113;
inline constexpr uint32_t HScroll = 0x0114;
inline constexpr uint32_t VScroll = 0x0115;
inline constexpr uint32_t InitMenu = 0x0116;
inline constexpr uint32_t InitMenuPopup = 0x0117;
inline constexpr uint32_t MenuSelect = 0x011F;
inline constexpr uint32_t MenuChar = 0x0120;
inline constexpr uint32_t EnterIdle = 0x0121;
// The seven CtlColor messages are consecutive, 0x0132 to 0x0138, and can be tested as a range.
// Their answer is the brush for the background, so it must stay alive after the handler returns.
inline constexpr uint32_t CtlColorMsgBox = 0x0132;
inline constexpr uint32_t CtlColorEdit = 0x0133;
inline constexpr uint32_t CtlColorListBox = 0x0134;
inline constexpr uint32_t CtlColorBtn = 0x0135;
inline constexpr uint32_t CtlColorDlg = 0x0136;
inline constexpr uint32_t CtlColorScrollBar = 0x0137;
inline constexpr uint32_t CtlColorStatic = 0x0138;
// Equal to MouseMove, and MouseLast equal to MouseWheel, with the same limit on case labels as for
// the key range. Between them each button has three numbers in the order down, up, double click:
// RButtonUp - LButtonDown = 4, where 4 / 3 = 1 is the right button and 4 % 3 = 1 is up.
inline constexpr uint32_t MouseFirst = 0x0200;
inline constexpr uint32_t MouseMove = 0x0200;
inline constexpr uint32_t LButtonDown = 0x0201;
inline constexpr uint32_t LButtonUp = 0x0202;
inline constexpr uint32_t LButtonDblClk = 0x0203;
inline constexpr uint32_t RButtonDown = 0x0204;
inline constexpr uint32_t RButtonUp = 0x0205;
inline constexpr uint32_t RButtonDblClk = 0x0206;
inline constexpr uint32_t MButtonDown = 0x0207;
inline constexpr uint32_t MButtonUp = 0x0208;
inline constexpr uint32_t MButtonDblClk = 0x0209;
// Lies in the mouse range but is laid out differently: the high word of wParam is a signed
// distance in units of kWheelDelta, and lParam holds screen coordinates.
inline constexpr uint32_t MouseWheel = 0x020A;
inline constexpr uint32_t MouseLast = 0x020A;
inline constexpr uint32_t ParentNotify = 0x0210;
inline constexpr uint32_t EnterMenuLoop = 0x0211;
inline constexpr uint32_t ExitMenuLoop = 0x0212;
inline constexpr uint32_t NextMenu = 0x0213;
// wParam names the dragged edge as a Wmsz value, and lParam points to the rectangle, which the
// handler may change to limit the size.
inline constexpr uint32_t Sizing = 0x0214;
// Goes to the window that loses the mouse capture. A drag has to be ended here too, because the
// button-up message may never arrive.
inline constexpr uint32_t CaptureChanged = 0x0215;
inline constexpr uint32_t Moving = 0x0216;
inline constexpr uint32_t MdiCreate = 0x0220;
inline constexpr uint32_t MdiDestroy = 0x0221;
inline constexpr uint32_t MdiActivate = 0x0222;
inline constexpr uint32_t MdiRestore = 0x0223;
inline constexpr uint32_t MdiNext = 0x0224;
inline constexpr uint32_t MdiMaximize = 0x0225;
inline constexpr uint32_t MdiTile = 0x0226;
inline constexpr uint32_t MdiCascade = 0x0227;
inline constexpr uint32_t MdiIconArrange = 0x0228;
inline constexpr uint32_t MdiGetActive = 0x0229;
// The MDI numbers are not one run: they jump from 0x0229 to 0x0230, and EnterSizeMove,
// ExitSizeMove and DropFiles lie before MdiRefreshMenu. A range test over 0x0220..0x0234 would
// catch those three as well.
inline constexpr uint32_t MdiSetMenu = 0x0230;
inline constexpr uint32_t EnterSizeMove = 0x0231;
inline constexpr uint32_t ExitSizeMove = 0x0232;
inline constexpr uint32_t DropFiles = 0x0233;
inline constexpr uint32_t MdiRefreshMenu = 0x0234;
inline constexpr uint32_t QueryNewPalette = 0x030F;
inline constexpr uint32_t PaletteIsChanging = 0x0310;
inline constexpr uint32_t PaletteChanged = 0x0311;
// 0x0400..0x7FFF belongs to the window class that defines the messages, so the same number can
// mean different things to two classes. App starts the range for the application's own use,
// 0x8000..0xBFFF, which ends just below RegisteredFirst.
inline constexpr uint32_t User = 0x0400;
inline constexpr uint32_t App = 0x8000;
// Numbers in this range are given out at run time, so a handler compares them with a stored value
// and cannot use them as case labels.
inline constexpr uint32_t RegisteredFirst = 0xC000;  // registered messages and atoms
inline constexpr uint32_t RegisteredLast = 0xFFFF;
}  // namespace Msg

namespace Style {
// Zero, so no bit test can find it: a window is overlapped when neither Popup nor Child is set.
inline constexpr uint32_t Overlapped = 0x00000000;
inline constexpr uint32_t Popup = 0x80000000;
inline constexpr uint32_t Child = 0x40000000;
inline constexpr uint32_t Minimize = 0x20000000;
inline constexpr uint32_t Visible = 0x10000000;
inline constexpr uint32_t Disabled = 0x08000000;
inline constexpr uint32_t ClipSiblings = 0x04000000;
inline constexpr uint32_t ClipChildren = 0x02000000;
inline constexpr uint32_t Maximize = 0x01000000;
// Two bits, so test (style & Caption) == Caption. With Border alone, style & Caption is
// 0x00800000, which is not zero although there is no caption.
inline constexpr uint32_t Caption = 0x00C00000;  // Border | DlgFrame
inline constexpr uint32_t Border = 0x00800000;
inline constexpr uint32_t DlgFrame = 0x00400000;
inline constexpr uint32_t VScroll = 0x00200000;
inline constexpr uint32_t HScroll = 0x00100000;
inline constexpr uint32_t SysMenu = 0x00080000;
inline constexpr uint32_t ThickFrame = 0x00040000;
// Group and TabStop share their bits with MinimizeBox and MaximizeBox. The first pair applies to
// controls and the second to windows with a caption, so look at the kind of window before reading
// these bits.
inline constexpr uint32_t Group = 0x00020000;
inline constexpr uint32_t TabStop = 0x00010000;
inline constexpr uint32_t MinimizeBox = 0x00020000;
inline constexpr uint32_t MaximizeBox = 0x00010000;
// Comes to 0x00CF0000.
inline constexpr uint32_t OverlappedWindow = Overlapped | Caption | SysMenu | ThickFrame | MinimizeBox | MaximizeBox;
// Comes to 0x80880000. It has Border without DlgFrame, so the Caption test fails unless Caption is
// added.
inline constexpr uint32_t PopupWindow = Popup | Border | SysMenu;
}  // namespace Style

namespace ExStyle {
inline constexpr uint32_t DlgModalFrame = 0x00000001;
inline constexpr uint32_t NoParentNotify = 0x00000004;
// In the classic system this bit follows the z-order: a window becomes topmost through a
// positioning call, not by writing the bit into its style word.
inline constexpr uint32_t Topmost = 0x00000008;
inline constexpr uint32_t AcceptFiles = 0x00000010;
inline constexpr uint32_t Transparent = 0x00000020;
inline constexpr uint32_t MdiChild = 0x00000040;
inline constexpr uint32_t ToolWindow = 0x00000080;
inline constexpr uint32_t WindowEdge = 0x00000100;
inline constexpr uint32_t ClientEdge = 0x00000200;
inline constexpr uint32_t ContextHelp = 0x00000400;
inline constexpr uint32_t ControlParent = 0x00010000;
inline constexpr uint32_t StaticEdge = 0x00020000;
inline constexpr uint32_t AppWindow = 0x00040000;
// Comes to 0x00000300.
inline constexpr uint32_t OverlappedWindow = WindowEdge | ClientEdge;
}  // namespace ExStyle

namespace ClassStyle {
// VRedraw repaints the whole client area when its height changes, HRedraw when its width does.
// Without them only newly uncovered parts become invalid, which leaves centred or stretched
// content half old.
inline constexpr uint32_t VRedraw = 0x0001;
inline constexpr uint32_t HRedraw = 0x0002;
// Windows of a class without this bit get no double-click messages; the second press arrives as
// another button-down.
inline constexpr uint32_t DblClks = 0x0008;
// OwnDc gives each window a device context that keeps its settings between uses, while ClassDc
// shares one among all windows of the class, so settings made for one window show up in the next.
inline constexpr uint32_t OwnDc = 0x0020;
inline constexpr uint32_t ClassDc = 0x0040;
inline constexpr uint32_t ParentDc = 0x0080;
inline constexpr uint32_t NoClose = 0x0200;
inline constexpr uint32_t SaveBits = 0x0800;
inline constexpr uint32_t ByteAlignClient = 0x1000;
inline constexpr uint32_t ByteAlignWindow = 0x2000;
inline constexpr uint32_t GlobalClass = 0x4000;
}  // namespace ClassStyle

namespace Show {
// Plain numbers, not bits: Minimize is 6, yet it does not combine ShowNoActivate (4) and
// ShowMinimized (2). Compare with ==.
inline constexpr int Hide = 0;
inline constexpr int ShowNormal = 1;
inline constexpr int ShowMinimized = 2;
inline constexpr int ShowMaximized = 3;
// The same value as ShowMaximized, so only one of the two can be a case label.
inline constexpr int Maximize = 3;
inline constexpr int ShowNoActivate = 4;
inline constexpr int Show = 5;
inline constexpr int Minimize = 6;
inline constexpr int ShowMinNoActive = 7;
inline constexpr int ShowNA = 8;
inline constexpr int Restore = 9;
inline constexpr int ShowDefault = 10;
inline constexpr int ForceMinimize = 11;
}  // namespace Show

namespace Swp {
// Most of these bits switch something off, so flags of 0 ask for a move, a resize, a new z-order
// place and activation all at once. To refresh only the frame after a style change, pass NoSize |
// NoMove | NoZOrder | FrameChanged = 0x0027, usually with NoActivate.
inline constexpr uint32_t NoSize = 0x0001;
inline constexpr uint32_t NoMove = 0x0002;
inline constexpr uint32_t NoZOrder = 0x0004;
inline constexpr uint32_t NoRedraw = 0x0008;
inline constexpr uint32_t NoActivate = 0x0010;
inline constexpr uint32_t FrameChanged = 0x0020;
inline constexpr uint32_t ShowWindow = 0x0040;
inline constexpr uint32_t HideWindow = 0x0080;
inline constexpr uint32_t NoCopyBits = 0x0100;
inline constexpr uint32_t NoOwnerZOrder = 0x0200;
inline constexpr uint32_t NoSendChanging = 0x0400;
inline constexpr uint32_t NoClientSize = 0x0800;  // in the record of WM_WINDOWPOSCHANGED: the client kept its size
inline constexpr uint32_t NoClientMove = 0x1000;  // ... and its position
inline constexpr uint32_t DeferErase = 0x2000;
inline constexpr uint32_t AsyncWindowPos = 0x4000;
}  // namespace Swp

namespace SizeType {
// As wide as wParam, in which these values arrive. MaxShow and MaxHide report that some other
// window was restored or maximized, so they are no change of the receiver's own size.
inline constexpr uintptr_t Restored = 0;
inline constexpr uintptr_t Minimized = 1;
inline constexpr uintptr_t Maximized = 2;
inline constexpr uintptr_t MaxShow = 3;
inline constexpr uintptr_t MaxHide = 4;
}  // namespace SizeType

namespace Wa {
// Two of the three values mean active, so test against Inactive rather than for Active.
inline constexpr uint32_t Inactive = 0;
inline constexpr uint32_t Active = 1;
inline constexpr uint32_t ClickActive = 2;
}  // namespace Wa

namespace Ma {
// Answers to Msg::MouseActivate. The two AndEat forms also discard the click, so the window gets
// no button message for it.
inline constexpr intptr_t Activate = 1;
inline constexpr intptr_t ActivateAndEat = 2;
inline constexpr intptr_t NoActivate = 3;
inline constexpr intptr_t NoActivateAndEat = 4;
}  // namespace Ma

// Hit-test codes (answers of WM_NCHITTEST).
namespace Ht {
// Error and Transparent are negative, so an answer has to stay signed: cut to an unsigned 16-bit
// value, Transparent would read as 65535.
inline constexpr int Error = -2;
inline constexpr int Transparent = -1;
inline constexpr int Nowhere = 0;
inline constexpr int Client = 1;
inline constexpr int Caption = 2;
inline constexpr int SysMenu = 3;
inline constexpr int GrowBox = 4;
inline constexpr int Menu = 5;
inline constexpr int HScroll = 6;
inline constexpr int VScroll = 7;
inline constexpr int MinButton = 8;
inline constexpr int MaxButton = 9;
// Left to BottomRight, 10 to 17, stand in the same order as the Wmsz edges, so code - Left + 1
// gives the edge: BottomRight is 17 - 10 + 1 = 8. Keep the two groups in step.
inline constexpr int Left = 10;
inline constexpr int Right = 11;
inline constexpr int Top = 12;
inline constexpr int TopLeft = 13;
inline constexpr int TopRight = 14;
inline constexpr int Bottom = 15;
inline constexpr int BottomLeft = 16;
inline constexpr int BottomRight = 17;
// The border of a window that cannot be sized. It lies outside 10..17 and has no Wmsz edge.
inline constexpr int Border = 18;
inline constexpr int Close = 20;
inline constexpr int Help = 21;
}  // namespace Ht

// System commands (wParam of WM_SYSCOMMAND; the low four bits are the system's own).
namespace Sc {
// Mask wParam with 0xFFF0 before comparing: a drag of the bottom right corner arrives as 0xF000 +
// 8 = 0xF008, which matches Size only after masking.
inline constexpr uint32_t Size = 0xF000;
inline constexpr uint32_t Move = 0xF010;
inline constexpr uint32_t Minimize = 0xF020;
inline constexpr uint32_t Maximize = 0xF030;
inline constexpr uint32_t NextWindow = 0xF040;
inline constexpr uint32_t PrevWindow = 0xF050;
inline constexpr uint32_t Close = 0xF060;
inline constexpr uint32_t VScroll = 0xF070;
inline constexpr uint32_t HScroll = 0xF080;
inline constexpr uint32_t MouseMenu = 0xF090;
inline constexpr uint32_t KeyMenu = 0xF100;
inline constexpr uint32_t Arrange = 0xF110;
inline constexpr uint32_t Restore = 0xF120;
inline constexpr uint32_t TaskList = 0xF130;
inline constexpr uint32_t ScreenSave = 0xF140;
inline constexpr uint32_t HotKey = 0xF150;
inline constexpr uint32_t Default = 0xF160;
inline constexpr uint32_t MonitorPower = 0xF170;
inline constexpr uint32_t ContextHelp = 0xF180;
// Equal to Size, so the two cannot both be case labels. An application's own menu items need
// numbers below it to be told apart from system commands.
inline constexpr uint32_t First = 0xF000;  // commands from here up are system commands
}  // namespace Sc

// Edges of WM_SIZING (SC_SIZE + edge from a sizing border).
namespace Wmsz {
// Edges start at 1, which leaves Size + 0 for sizing started from the menu, where no edge has been
// chosen yet.
inline constexpr uint32_t Left = 1;
inline constexpr uint32_t Right = 2;
inline constexpr uint32_t Top = 3;
inline constexpr uint32_t TopLeft = 4;
inline constexpr uint32_t TopRight = 5;
inline constexpr uint32_t Bottom = 6;
inline constexpr uint32_t BottomLeft = 7;
inline constexpr uint32_t BottomRight = 8;
}  // namespace Wmsz

// Window data words.
namespace Gwl {
// The indexes are negative because offsets from 0 up address the extra bytes that a class reserves
// in each window.
inline constexpr int WndProc = -4;
inline constexpr int Instance = -6;
inline constexpr int HwndParent = -8;
inline constexpr int Id = -12;
inline constexpr int Style = -16;
inline constexpr int ExStyle = -20;
inline constexpr int UserData = -21;
}  // namespace Gwl

// Class data words.
namespace Gcl {
// Several indexes also exist in Gwl with another meaning: -8 is HwndParent there and MenuName
// here, -16 is Style there and Module here. A Gwl constant in a class call therefore fails
// silently by reaching the wrong word.
inline constexpr int MenuName = -8;
inline constexpr int Background = -10;
inline constexpr int Cursor = -12;
inline constexpr int Icon = -14;
inline constexpr int Module = -16;
inline constexpr int WindowExtra = -18;
inline constexpr int ClassExtra = -20;
inline constexpr int WndProc = -24;
inline constexpr int Style = -26;
inline constexpr int Atom = -32;
inline constexpr int SmallIcon = -34;
}  // namespace Gcl

namespace Gw {
// First, Last, Next and Prev move among siblings in z-order, from the top down: Next is the window
// below. Owner is not the parent, and a child window has none.
inline constexpr int First = 0;
inline constexpr int Last = 1;
inline constexpr int Next = 2;
inline constexpr int Prev = 3;
inline constexpr int Owner = 4;
inline constexpr int Child = 5;
inline constexpr int EnabledPopup = 6;
}  // namespace Gw

namespace Ga {
// Root climbs through parents only, RootOwner through parents and owners. For a dialog owned by a
// main window, Root is the dialog itself and RootOwner the main window.
inline constexpr int Parent = 1;
inline constexpr int Root = 2;
inline constexpr int RootOwner = 3;
}  // namespace Ga

// Child-window-from-point flags.
namespace Cwp {
// Zero stands for the absence of the skip flags, so it cannot be found with a bit test.
inline constexpr uint32_t All = 0x0000;
inline constexpr uint32_t SkipInvisible = 0x0001;
inline constexpr uint32_t SkipDisabled = 0x0002;
inline constexpr uint32_t SkipTransparent = 0x0004;
}  // namespace Cwp

// Redraw flags.
namespace Rdw {
// Invalidate and Validate are opposites, as are InternalPaint and NoInternalPaint. Erase and Frame
// take effect only together with Invalidate.
inline constexpr uint32_t Invalidate = 0x0001;
inline constexpr uint32_t InternalPaint = 0x0002;
inline constexpr uint32_t Erase = 0x0004;
inline constexpr uint32_t Validate = 0x0008;
inline constexpr uint32_t NoInternalPaint = 0x0010;
inline constexpr uint32_t NoErase = 0x0020;
inline constexpr uint32_t NoChildren = 0x0040;
inline constexpr uint32_t AllChildren = 0x0080;
// Paints before the call returns; EraseNow sends only the frame and erase messages at once and
// leaves the painting for later.
inline constexpr uint32_t UpdateNow = 0x0100;
inline constexpr uint32_t EraseNow = 0x0200;
inline constexpr uint32_t Frame = 0x0400;
inline constexpr uint32_t NoFrame = 0x0800;
}  // namespace Rdw

// Device-context request flags.
namespace Dcx {
// Asks for the whole window with its frame; without it the origin and the clipping are those of
// the client area.
inline constexpr uint32_t Window = 0x00000001;
inline constexpr uint32_t Cache = 0x00000002;
inline constexpr uint32_t NoResetAttrs = 0x00000004;
inline constexpr uint32_t ClipChildren = 0x00000008;
inline constexpr uint32_t ClipSiblings = 0x00000010;
inline constexpr uint32_t ParentClip = 0x00000020;
inline constexpr uint32_t ExcludeRgn = 0x00000040;
inline constexpr uint32_t IntersectRgn = 0x00000080;
inline constexpr uint32_t Validate = 0x00200000;
inline constexpr uint32_t LockWindowUpdate = 0x00000400;
}  // namespace Dcx

// Message retrieval flags.
namespace Pm {
// Zero, the absence of Remove: test flags & Remove to learn whether the message leaves the queue.
inline constexpr uint32_t NoRemove = 0x0000;
inline constexpr uint32_t Remove = 0x0001;
inline constexpr uint32_t NoYield = 0x0002;
}  // namespace Pm

// Mouse key flags in wParam of mouse messages.
namespace Mk {
// The state of buttons and keys when the message was made. There is no bit for Alt, which has to
// be asked from the key state, and in Msg::MouseWheel only the low 16 bits of wParam hold these
// flags.
inline constexpr uintptr_t LButton = 0x0001;
inline constexpr uintptr_t RButton = 0x0002;
inline constexpr uintptr_t Shift = 0x0004;
inline constexpr uintptr_t Control = 0x0008;
inline constexpr uintptr_t MButton = 0x0010;
}  // namespace Mk

// Fine wheels may report less than this at a time, so add the distances up and keep the rest:
// three steps of 40 make one notch.
inline constexpr int kWheelDelta = 120;  // one notch of the wheel

// Hook codes.
namespace Hc {
// A hook acts on codes from 0 up and passes negative ones on untouched. With NoRemove the message
// stays in the queue, so the hook can see it more than once.
inline constexpr int Action = 0;
inline constexpr int NoRemove = 3;
}  // namespace Hc

// Bits of the key data (lParam of key messages).
namespace KeyData {
// 0x401E0001 reads as repeat count 1, scan code (0x401E0001 >> 16) & 0xFF = 0x1E, and Previous
// set, which is how a held key repeats. The mask 0xFF is needed after the shift because the flag
// bits lie above the scan code.
inline constexpr uint32_t RepeatMask = 0x0000FFFF;
inline constexpr uint32_t ScanShift = 16;  // scan code in bits 16..23
inline constexpr uint32_t Extended = 1u << 24;
inline constexpr uint32_t MenuMode = 1u << 28;
inline constexpr uint32_t Context = 1u << 29;   // Alt held
inline constexpr uint32_t Previous = 1u << 30;  // the key was down before
inline constexpr uint32_t Transition = 1u << 31;  // key released
}  // namespace KeyData

// Virtual keys.
namespace Vk {
// Mouse buttons have key codes too, but not the Mk values: MButton is 0x04 here and 0x0010 there.
inline constexpr uint16_t LButton = 0x01;
inline constexpr uint16_t RButton = 0x02;
inline constexpr uint16_t Cancel = 0x03;
inline constexpr uint16_t MButton = 0x04;
inline constexpr uint16_t Back = 0x08;
inline constexpr uint16_t Tab = 0x09;
inline constexpr uint16_t Clear = 0x0C;
// Both Enter keys give this code; KeyData::Extended is set for the one on the numeric pad.
inline constexpr uint16_t Return = 0x0D;
inline constexpr uint16_t Shift = 0x10;
inline constexpr uint16_t Control = 0x11;
inline constexpr uint16_t Menu = 0x12;  // Alt
inline constexpr uint16_t Pause = 0x13;
inline constexpr uint16_t Capital = 0x14;
inline constexpr uint16_t Escape = 0x1B;
inline constexpr uint16_t Space = 0x20;
inline constexpr uint16_t Prior = 0x21;
inline constexpr uint16_t Next = 0x22;
inline constexpr uint16_t End = 0x23;
inline constexpr uint16_t Home = 0x24;
inline constexpr uint16_t Left = 0x25;
inline constexpr uint16_t Up = 0x26;
inline constexpr uint16_t Right = 0x27;
inline constexpr uint16_t Down = 0x28;
inline constexpr uint16_t Select = 0x29;
inline constexpr uint16_t Print = 0x2A;
inline constexpr uint16_t Execute = 0x2B;
inline constexpr uint16_t Snapshot = 0x2C;
inline constexpr uint16_t Insert = 0x2D;
inline constexpr uint16_t Delete = 0x2E;
inline constexpr uint16_t Help = 0x2F;
// Letters use the codes of their capitals whatever the Shift state. A lower-case character must
// not be used as a key code: 'a' is 0x61, which is the 1 of the numeric pad.
inline constexpr uint16_t Key0 = 0x30;  // '0'..'9' are 0x30..0x39, 'A'..'Z' 0x41..0x5A
inline constexpr uint16_t KeyA = 0x41;
inline constexpr uint16_t LWin = 0x5B;
inline constexpr uint16_t RWin = 0x5C;
inline constexpr uint16_t Apps = 0x5D;
inline constexpr uint16_t Numpad0 = 0x60;  // .. Numpad9 = 0x69
inline constexpr uint16_t Multiply = 0x6A;
inline constexpr uint16_t Add = 0x6B;
inline constexpr uint16_t Separator = 0x6C;
inline constexpr uint16_t Subtract = 0x6D;
inline constexpr uint16_t Decimal = 0x6E;
inline constexpr uint16_t Divide = 0x6F;
// Key n is F1 + n - 1: F10 = 0x70 + 9 = 0x79. F10, and F4 with Alt held, arrive as SysKeyDown
// rather than KeyDown.
inline constexpr uint16_t F1 = 0x70;  // .. F24 = 0x87
inline constexpr uint16_t F4 = 0x73;
inline constexpr uint16_t F10 = 0x79;
inline constexpr uint16_t F12 = 0x7B;
inline constexpr uint16_t NumLock = 0x90;
inline constexpr uint16_t Scroll = 0x91;
// Key messages carry the plain Shift, Control and Menu codes; the sided codes serve for asking the
// key state.
inline constexpr uint16_t LShift = 0xA0;
inline constexpr uint16_t RShift = 0xA1;
inline constexpr uint16_t LControl = 0xA2;
inline constexpr uint16_t RControl = 0xA3;
inline constexpr uint16_t LMenu = 0xA4;
inline constexpr uint16_t RMenu = 0xA5;
// The characters noted here are those of the US layout. Other layouts put different ones on these
// keys, so text input should rely on Msg::Char.
inline constexpr uint16_t Oem1 = 0xBA;      // ;:
inline constexpr uint16_t OemPlus = 0xBB;   // =+
inline constexpr uint16_t OemComma = 0xBC;  // ,<
inline constexpr uint16_t OemMinus = 0xBD;  // -_
inline constexpr uint16_t OemPeriod = 0xBE; // .>
inline constexpr uint16_t Oem2 = 0xBF;      // /?
inline constexpr uint16_t Oem3 = 0xC0;      // `~
inline constexpr uint16_t Oem4 = 0xDB;      // [{
inline constexpr uint16_t Oem5 = 0xDC;      // \|
inline constexpr uint16_t Oem6 = 0xDD;      // ]}
inline constexpr uint16_t Oem7 = 0xDE;      // '"
inline constexpr uint16_t Oem102 = 0xE2;    // the extra key of 102-key boards
inline constexpr uint16_t Packet = 0xE7;    // a character that has no key
}  // namespace Vk

// Flags of a window placement record.
namespace Wpf {
inline constexpr uint32_t SetMinPosition = 0x0001;
// Holds for a minimized window: its next restore goes to the maximized state, not to the normal
// rectangle.
inline constexpr uint32_t RestoreToMaximized = 0x0002;
}  // namespace Wpf

// Icon kinds of WM_SETICON and WM_GETICON.
namespace IconKind {
// Small is 0, so a zero wParam names an icon kind and does not mean that none was given.
inline constexpr uintptr_t Small = 0;
inline constexpr uintptr_t Big = 1;
}  // namespace IconKind

// System cursor numbers.
namespace Idc {
// These name cursors of the system, not of an application's resources. The numbers are not
// continuous: Cross is 32515 and SizeNwse 32642.
inline constexpr uint16_t Arrow = 32512;
inline constexpr uint16_t IBeam = 32513;
inline constexpr uint16_t Wait = 32514;
inline constexpr uint16_t Cross = 32515;
inline constexpr uint16_t SizeNwse = 32642;
inline constexpr uint16_t SizeNesw = 32643;
inline constexpr uint16_t SizeWe = 32644;
inline constexpr uint16_t SizeNs = 32645;
inline constexpr uint16_t SizeAll = 32646;
inline constexpr uint16_t No = 32648;
}  // namespace Idc

// Error codes of the window system (the last error after a refused call).
namespace WinError {
// The casts give these numbers the type Error, so they can be stored and compared like the other
// error codes.
inline constexpr Error InvalidWindowHandle = static_cast<Error>(1400);
inline constexpr Error InvalidHookHandle = static_cast<Error>(1404);
inline constexpr Error CannotFindClass = static_cast<Error>(1407);
inline constexpr Error WindowOfOtherThread = static_cast<Error>(1408);
inline constexpr Error ClassAlreadyExists = static_cast<Error>(1410);
inline constexpr Error ClassDoesNotExist = static_cast<Error>(1411);
// Reported when a class is to be unregistered while windows of it still exist; they have to be
// destroyed first.
inline constexpr Error ClassHasWindows = static_cast<Error>(1412);
inline constexpr Error InvalidIndex = static_cast<Error>(1413);
inline constexpr Error InvalidThreadId = static_cast<Error>(1444);
inline constexpr Error NotEnoughQuota = static_cast<Error>(1816);
}  // namespace WinError

}  // namespace plat::win
