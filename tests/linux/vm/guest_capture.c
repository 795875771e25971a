/* A video host in the guest: captures FRAMES frames from a capture node by V4L2 mmap streaming,
 * as a preview would, and checks each one: the number the emulated camera writes into a frame's
 * first and last four bytes (none lost, none repeated, none torn), its size, the driver's error
 * flag, and the time between frames against the committed interval. Prints "capture streaming"
 * at the first frame, then one line of figures:
 *   capture frames N lost N repeated N bad N fps F committed F intervals-ms MIN MAX
 * Exits 0 when the figures are the whole story (the caller judges them), 1 when a call failed.
 * Usage: guest_capture NODE FRAMES */
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

enum { kBuffers = 4, kWidth = 160, kHeight = 120, kFirstFrameMs = 5000, kNextFrameMs = 2000 };

static int Fail(const char* what) {
  fprintf(stderr, "guest_capture: %s: %s\n", what, strerror(errno));
  return 1;
}

static int Ioctl(int fd, unsigned long request, void* argument) {
  int result;
  do result = ioctl(fd, request, argument);
  while (result < 0 && errno == EINTR);
  return result;
}

static uint32_t Number(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const long wanted = atol(argv[2]);
  const int fd = open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) return Fail("open");

  struct v4l2_format format = {.type = V4L2_BUF_TYPE_VIDEO_CAPTURE};
  format.fmt.pix.width = kWidth;
  format.fmt.pix.height = kHeight;
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  if (Ioctl(fd, VIDIOC_S_FMT, &format) < 0) return Fail("VIDIOC_S_FMT");
  if (format.fmt.pix.width != kWidth || format.fmt.pix.height != kHeight || format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV) {
    fprintf(stderr, "guest_capture: the driver chose another format\n");
    return 1;
  }
  const uint32_t size = format.fmt.pix.sizeimage;
  struct v4l2_streamparm parm = {.type = V4L2_BUF_TYPE_VIDEO_CAPTURE};
  if (Ioctl(fd, VIDIOC_G_PARM, &parm) < 0) return Fail("VIDIOC_G_PARM");
  const struct v4l2_fract perFrame = parm.parm.capture.timeperframe;
  if (perFrame.numerator == 0 || perFrame.denominator == 0 || size < 8) {
    fprintf(stderr, "guest_capture: no frame interval or size\n");
    return 1;
  }

  struct v4l2_requestbuffers request = {.count = kBuffers, .type = V4L2_BUF_TYPE_VIDEO_CAPTURE, .memory = V4L2_MEMORY_MMAP};
  if (Ioctl(fd, VIDIOC_REQBUFS, &request) < 0 || request.count < 2) return Fail("VIDIOC_REQBUFS");
  uint8_t* mapped[kBuffers] = {0};
  size_t lengths[kBuffers] = {0};
  for (unsigned i = 0; i < request.count && i < kBuffers; ++i) {
    struct v4l2_buffer b = {.index = i, .type = V4L2_BUF_TYPE_VIDEO_CAPTURE, .memory = V4L2_MEMORY_MMAP};
    if (Ioctl(fd, VIDIOC_QUERYBUF, &b) < 0) return Fail("VIDIOC_QUERYBUF");
    lengths[i] = b.length;
    mapped[i] = mmap(NULL, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
    if (mapped[i] == MAP_FAILED) return Fail("mmap");
    if (Ioctl(fd, VIDIOC_QBUF, &b) < 0) return Fail("VIDIOC_QBUF");
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ioctl(fd, VIDIOC_STREAMON, &type) < 0) return Fail("VIDIOC_STREAMON");

  long frames = 0, lost = 0, repeated = 0, bad = 0;
  uint32_t last = 0;
  int64_t first = 0, previous = 0, shortest = INT64_MAX, longest = 0;
  while (frames < wanted) {
    struct pollfd ready = {.fd = fd, .events = POLLIN};
    const int n = poll(&ready, 1, frames == 0 ? kFirstFrameMs : kNextFrameMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fprintf(stderr, "guest_capture: no frame after %ld\n", frames);
      return 1;
    }
    struct v4l2_buffer b = {.type = V4L2_BUF_TYPE_VIDEO_CAPTURE, .memory = V4L2_MEMORY_MMAP};
    if (Ioctl(fd, VIDIOC_DQBUF, &b) < 0) return Fail("VIDIOC_DQBUF");
    const uint8_t* pixels = mapped[b.index];
    const uint32_t number = Number(pixels);
    if ((b.flags & V4L2_BUF_FLAG_ERROR) || b.bytesused != size || Number(pixels + size - 4) != number) ++bad;
    const int64_t at = (int64_t)b.timestamp.tv_sec * 1000000000 + (int64_t)b.timestamp.tv_usec * 1000;
    if (frames == 0) {
      first = at;
      printf("capture streaming\n");
      fflush(stdout);
    } else {
      if (number > last + 1) lost += number - last - 1;
      if (number <= last) ++repeated;
      if (at - previous < shortest) shortest = at - previous;
      if (at - previous > longest) longest = at - previous;
    }
    if (frames == 0 || number > last) last = number;
    previous = at;
    ++frames;
    if (Ioctl(fd, VIDIOC_QBUF, &b) < 0) return Fail("VIDIOC_QBUF");
  }

  if (Ioctl(fd, VIDIOC_STREAMOFF, &type) < 0) return Fail("VIDIOC_STREAMOFF");
  for (unsigned i = 0; i < kBuffers; ++i)
    if (mapped[i] != NULL) munmap(mapped[i], lengths[i]);
  close(fd);
  const double fps = frames > 1 && previous > first ? (frames - 1) * 1e9 / (double)(previous - first) : 0;
  printf("capture frames %ld lost %ld repeated %ld bad %ld fps %.3f committed %.3f intervals-ms %.2f %.2f\n", frames,
         lost, repeated, bad, fps, (double)perFrame.denominator / perFrame.numerator,
         frames > 1 ? shortest / 1e6 : 0.0, frames > 1 ? longest / 1e6 : 0.0);
  return 0;
}
