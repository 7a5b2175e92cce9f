// SPDX-License-Identifier: MIT
// The window's own texts: its title, captions, the version box, the refused
// drop's message, the command line's paths it cannot open, the notice of a
// slow folder and what screen readers say of its controls. UTF-8. The conversion's texts are in
// conversion/program_texts.h.
#ifndef HEXLOOM_UI_WINDOW_TEXTS_H_
#define HEXLOOM_UI_WINDOW_TEXTS_H_

#include <iterator>

#include "core/dump_encoder.h"
#include "ui/version.h"

namespace hexloom::texts {

inline constexpr char kWindowTitle[] = "バイナリダンプソフト Hexloom";
inline constexpr char kVersionCaption[] = "バージョン情報";
// The option of each line layout, in the layouts' order.
inline constexpr const char* kLayoutCaptions[] = {"改行なし", "10バイトごとに改行",
                                                  "16バイトごとに改行"};
static_assert(std::size(kLayoutCaptions) == kLineLayouts.size(), "a caption for every layout");

// Names and descriptions for screen readers.
inline constexpr char kDriveName[] = "ドライブ";
inline constexpr char kDriveDescription[] = "ドライブ: 変換するファイルのあるドライブ";
inline constexpr char kFolderName[] = "フォルダー";
inline constexpr char kFolderDescription[] =
    "変換するファイルのあるフォルダー。スペースキーで開きます";
inline constexpr char kFileName[] = "変換するファイル";
inline constexpr char kFileDescription[] = "Enter キーで変換します";
inline constexpr char kConvertDescription[] = "選んだファイルを変換します。変換中は中止します";
inline constexpr char kVersionDescription[] = "バージョン情報を表示します";
inline constexpr char kLayoutDescription[] = "出力の改行";
inline constexpr char kStatusDescription[] = "状態";

// A drop of files from several folders, or of files and folders together.
inline constexpr char kDropRefused[] =
    "一度にドロップできるのは、同じフォルダーにあるファイルか、フォルダー一つだけです";

// A path given on the command line that the window cannot open, each
// followed by the path on a line of its own.
inline constexpr char kPathMissing[] = "見つかりません:";
inline constexpr char kPathNotTaken[] =
    "開けるのは、隠しファイルではない通常のファイルかフォルダーだけです:";

// Over the file list while a folder takes a while to read, followed by the
// folder's path.
inline constexpr char kReadingFolder[] = "フォルダーを読み込んでいます: ";

// The version box: the name and version, then on a line of its own the
// signature, pushed right by kVersionSignatureIndent spaces.
inline constexpr char kVersionTitle[] = "バージョン情報";
inline constexpr char kVersionName[] = "バイナリダンプソフト Hexloom v" HEXLOOM_VERSION;
inline constexpr char kVersionSignature[] = "ＶＡＲＬ";
inline constexpr int kVersionSignatureIndent = 48;

// The desktop notification of a conversion that ended while the user was
// elsewhere: the final status, over the file's name or, for several files,
// their number and this; clicking it (this action) shows the window.
inline constexpr char kNotifiedFilesAfter[] = " 個のファイル";
inline constexpr char kShowWindowAction[] = "表示";

}  // namespace hexloom::texts

#endif  // HEXLOOM_UI_WINDOW_TEXTS_H_
