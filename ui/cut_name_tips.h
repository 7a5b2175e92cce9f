// SPDX-License-Identifier: MIT
// Tooltips with the whole name of an entry that a list shows cut: one that
// runs past the list's edge or is elided. An entry shown whole has none.
#ifndef HEXLOOM_UI_CUT_NAME_TIPS_H_
#define HEXLOOM_UI_CUT_NAME_TIPS_H_

class QAbstractItemView;
class QComboBox;

namespace hexloom {

void ShowCutNamesInToolTips(QAbstractItemView& view);
// The closed box's current entry and the entries of its open list.
void ShowCutNamesInToolTips(QComboBox& box);

}  // namespace hexloom

#endif  // HEXLOOM_UI_CUT_NAME_TIPS_H_
