#pragma once

class QPushButton;

// A push button of a tool row that may narrow to its text: the style's usual 80-pixel
// least width would push a row of them off a 1024-pixel screen.
void MakeCompactButton(QPushButton *button);
