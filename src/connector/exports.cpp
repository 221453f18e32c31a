// placeholder until the session lands
#include "torva/connector.h"
