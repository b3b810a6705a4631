#pragma once

class QLineEdit;

// Behaviour of the tool's text boxes that Qt does not give as wanted.

// Limits what the user types or pastes to at most maxLength characters. Unlike
// QLineEdit::setMaxLength, a text that the program puts into the box is never cut, and a longer
// text already there can still be shortened.
void LimitTypedLength(QLineEdit* box, int maxLength);

// Selects the whole text whenever the box gets the focus (also by a mouse click).
void SelectAllOnFocus(QLineEdit* box);
