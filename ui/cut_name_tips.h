// SPDX-License-Identifier: MIT
// Tooltips with the whole name of an entry that a list shows cut: one that
// runs past the list's edge or is elided. An entry shown whole has none.
// The tip is plain text, always: QToolTip would take a name that looks like
// markup ("<h1>…") for rich text and render it.
#ifndef HEXLOOM_UI_CUT_NAME_TIPS_H_
#define HEXLOOM_UI_CUT_NAME_TIPS_H_

class QAbstractItemView;
class QComboBox;

namespace hexloom {

// The object name of the tip's label, for tests.
inline constexpr char kNameTipObjectName[] = "hexloom_name_tip";

void ShowCutNamesInToolTips(QAbstractItemView& view);
// The closed box's current entry and the entries of its open list.
void ShowCutNamesInToolTips(QComboBox& box);

}  // namespace hexloom

#endif  // HEXLOOM_UI_CUT_NAME_TIPS_H_
