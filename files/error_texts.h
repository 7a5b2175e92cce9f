// SPDX-License-Identifier: MIT
// The descriptions of the program's own error codes (error_report.h), which
// the file layer raises. UTF-8.
#ifndef HEXLOOM_FILES_ERROR_TEXTS_H_
#define HEXLOOM_FILES_ERROR_TEXTS_H_

namespace hexloom::texts {

inline constexpr char kInternalError[] = "内部エラー";
inline constexpr char kSourceChanged[] = "変換元のファイルが読み込み中に変更されました";
inline constexpr char kAccessNotKept[] =
    "出力先のディスクでは、変換元のファイルと同じように読み取りを制限できません";

}  // namespace hexloom::texts

#endif  // HEXLOOM_FILES_ERROR_TEXTS_H_
