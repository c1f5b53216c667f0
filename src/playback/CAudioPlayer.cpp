#include "playback/CAudioPlayer.h"
