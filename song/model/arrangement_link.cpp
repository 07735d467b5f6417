/*
 * Holds the one shared link record and restores its defaults.
 */
#include "song/model/arrangement_link.h"

ArrangementLink arrangement_link{};

void reset_arrangement_link() { arrangement_link = ArrangementLink{}; }
