// twist.h: the twist transition of the logo and of the closing END.
#pragma once

// 211 frames resampling the picture found in backBuffer, ending on the picture itself.
void twistShow();
