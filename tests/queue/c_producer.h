// The queue as a C translation unit sees it (c_producer.c is compiled as C).
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Appends through the producer protocol of torva/queue_abi.h.
int c_producer_append(void *queue, const unsigned char *bytes, int length);

// The layout as the C compiler lays it out.
typedef struct CProducerLayout {
  size_t queueSize;
  size_t count;
  size_t entries;
  size_t semaphore;
  size_t mutex;
  size_t slots;
  size_t slotSize;
  size_t slotLength;
  size_t slotConstructedFlag;
  size_t slotInUse;
  size_t slotBuffer;
} CProducerLayout;

CProducerLayout c_producer_layout(void);

#ifdef __cplusplus
}
#endif
