/* An example host: lists the bridge cameras, prints each name plain and decorated with its
 * extension-unit node, attaches each camera in turn and reads its snapshot and GPIO latches.
 * It uses the public header only; without a camera it says so and exits with status 1.
 * Usage: harrowlensio_example [log-file] */
#include <stdio.h>
#include <stdlib.h>

#include "harrowlensio.h"

/* The two-call pattern: ask the size, then copy into a buffer of that size. The keyword asks
 * (in a buffer that holds it, too small for the name) asks for the name decorated with "$PortID"
 * and the node number instead. Returns NULL on failure. */
static char* CameraName(unsigned int index, int decorated) {
  char keyword[] = "PortID";
  int size = decorated ? GetDevFriendlyNameByIndex(index, keyword, sizeof keyword) : GetDevFriendlyNameByIndex(index, NULL, 0);
  if (size <= 0) return NULL;
  char* name = malloc((size_t)size);
  if (name == NULL) return NULL;
  GetDevFriendlyNameByIndex(index, name, (unsigned int)size);
  return name;
}

int main(int argc, char** argv) {
  if (argc > 1) LOG_Init(argv[1]);

  int count = GetQRXUVCDevCount();
  if (count <= 0) {
    fprintf(stderr, "no bridge camera found\n");
    LOG_UNInit();
    return 1;
  }
  printf("found %d bridge camera(s)\n", count);
  for (int i = 0; i < count; ++i) {
    char* plain = CameraName((unsigned int)i, 0);
    char* decorated = CameraName((unsigned int)i, 1);
    printf("camera %d: \"%s\" (decorated \"%s\")\n", i, plain ? plain : "?", decorated ? decorated : "?");
    free(plain);
    free(decorated);

    if (!AttachUVCDeviceByIndex((unsigned int)i)) {
      printf("camera %d: attach failed\n", i);
      continue;
    }
    int snapshot = GetSnapLevel();
    int gpio = GetGPIOStatus();
    printf("camera %d: attached, snapshot latch %d, GPIO status %d\n", i, snapshot, gpio);
  }

  DetachUVCDeviceALL();
  printf("released every camera\n");
  LOG_UNInit();
  return 0;
}
