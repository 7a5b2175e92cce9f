// SPDX-License-Identifier: MIT
// The texts the conversion shows, in one place: the button's two captions,
// the status line's words and the messages. UTF-8. The sentences that
// carry names are put together in program_sentences.h. The window's own
// texts are in ui/window_texts.h; the descriptions of the program's own error
// codes, which the file layer raises, in files/error_texts.h.
#ifndef HEXLOOM_CONVERSION_PROGRAM_TEXTS_H_
#define HEXLOOM_CONVERSION_PROGRAM_TEXTS_H_

namespace hexloom::texts {

// The message boxes' default title, the application's name.
inline constexpr char kApplicationTitle[] = "hexloom";
// The convert button, which aborts while a conversion runs.
inline constexpr char kConvertCaption[] = "コンバート";
inline constexpr char kAbortCaption[] = "中止";

// The status line.
inline constexpr char kFinishedStatus[] = "終了";
inline constexpr char kAbortedStatus[] = "ユーザーからの中止";
inline constexpr char kFailedStatus[] = "エラーで終了";
// After 中止 while a conversion's folders are flushed: the names are taken,
// and the conversion waits for the disk to confirm them.
inline constexpr char kConfirmingStatus[] = "ディスクへの保存を確認しています";

// Messages of the conversion.
inline constexpr char kBinRefused[] = "拡張子が bin のファイルは利用できません";
inline constexpr char kNoSuchFile[] = "ファイルが存在しません";
inline constexpr char kSameFileRefused[] =
    "出力先が変換元のファイル自身になるため、このファイルは利用できません";
inline constexpr char kOverwriteTitle[] = "上書き確認";
// Messages about the destination start with it: this, then its path.
inline constexpr char kDestinationBefore[] = "出力先ファイル\r\n";
inline constexpr char kOverwriteAfter[] = "\r\nは既に存在します。上書きしてもいいですか？";
// Notes the question gains, each on a line after the destination's path,
// when what it would replace is not plainly the user's own file there: the
// file a link leads to, and the owner of another user's file.
inline constexpr char kLinkTargetBefore[] = "（リンク先: ";
inline constexpr char kOwnerBefore[] = "（所有者: ";
inline constexpr char kNoteAfter[] = "）";
// When the new text took the dump's name but the disk did not confirm it:
// said of the destination in the error report, and as a batch's reason.
inline constexpr char kNotConfirmed[] =
    "新しいテキストを書き込みましたが、ディスクへの保存を確認できませんでした";

// A batch of several files: the summary of those that did not finish, one
// group of names for each reason, at most kSummaryNamesPerReason names a
// group, the rest counted.
inline constexpr char kSummaryIntro[] = "次のファイルは変換されませんでした。";
inline constexpr char kSummaryCountBefore[] = "（";  // then the group's number of files
inline constexpr char kSummaryCountAfter[] = " 件）";
inline constexpr char kSummaryMoreBefore[] = "ほか ";  // then the number of names not listed
inline constexpr char kSummaryMoreAfter[] = " 件";
inline constexpr int kSummaryNamesPerReason = 10;
// The reasons of a batch's summary beyond the refusals, errors and abort.
inline constexpr char kDeclinedReason[] = "上書きしませんでした";
// Two sources of a batch whose dumps share a name ("a.dat", "a.txt"): the
// second would replace the first one's new dump.
inline constexpr char kMadeByBatchReason[] =
    "出力先ファイルはこの変換で別のファイルから作成済みです";
// Another file took the dump's name while the text was written; a batch
// does not ask about it.
inline constexpr char kNameTakenReason[] =
    "変換中に別のファイルが出力先ファイルの名前に置かれたため、上書きしませんでした";
// The summary's part for the dumps of a batch that were links: the files
// they led to were replaced (each dump's path, then its link-target note).
inline constexpr char kReplacedThroughLinkIntro[] =
    "次の出力先はリンクで、リンク先のファイルを置き換えました。";

}  // namespace hexloom::texts

#endif  // HEXLOOM_CONVERSION_PROGRAM_TEXTS_H_
