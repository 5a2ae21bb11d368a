#pragma once

#include <QImage>
#include <QPixmap>

// The wizard's pictures, drawn at run time so the program carries no image files.
QPixmap MakerLogo();                    // Morvane's logo, 222 x 137 at most
QPixmap ProductLogo();                  // the ZelvorCloud logo, 102 x 128
QPixmap ArrowPicture(bool pointsRight); // green arrow, 24 x 24
QPixmap CrossPicture();                 // red cross, 20 x 20
QImage ProgramIcon(int size);           // the product logo's cloud, size x size (the program's icon)
