#include "view/record_viewer.h"
