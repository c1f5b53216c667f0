#include "document/TextSegment.h"

std::vector<TextSegment> g_textSegments;
