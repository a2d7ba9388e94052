/* The floor for a whole run of session-demo: the same work written as plain
 * C, linked statically. It opens and reads /dev/urandom, encodes 26 bytes as
 * Base64, formats the three log lines by hand after localtime_r (no stdio)
 * and writes each one with one write(2). bench/run builds it and counts its
 * instructions twice: with TZ unset, and with TZ naming a zone of many
 * transitions, where the C library's own zone reader is what the program's
 * is measured against. It is not part of the program. */
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static void Encode(const unsigned char* in, size_t size, char* out) {
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    unsigned group = (unsigned)in[i] << 16 | (unsigned)in[i + 1] << 8 | in[i + 2];
    *out++ = kAlphabet[group >> 18 & 63];
    *out++ = kAlphabet[group >> 12 & 63];
    *out++ = kAlphabet[group >> 6 & 63];
    *out++ = kAlphabet[group & 63];
  }
  unsigned group = (unsigned)in[i] << 16 | (unsigned)in[i + 1] << 8;
  *out++ = kAlphabet[group >> 18 & 63];
  *out++ = kAlphabet[group >> 12 & 63];
  *out++ = kAlphabet[group >> 6 & 63];
  *out = '=';
}

static char* Digits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = (char)('0' + value % 10);
  return out + width;
}

static void Log(const char* message, const char* suffix) {
  char line[256];
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  char* end = Digits(line, local.tm_year + 1900, 4);
  *end++ = '/';
  end = Digits(end, local.tm_mon + 1, 2);
  *end++ = '/';
  end = Digits(end, local.tm_mday, 2);
  *end++ = ' ';
  end = Digits(end, local.tm_hour, 2);
  *end++ = ':';
  end = Digits(end, local.tm_min, 2);
  *end++ = ':';
  end = Digits(end, local.tm_sec, 2);
  *end++ = ' ';
  size_t size = strlen(message);
  memcpy(end, message, size);
  end += size;
  size = strlen(suffix);
  memcpy(end, suffix, size);
  end += size;
  *end++ = '\n';
  (void)!write(STDERR_FILENO, line, (size_t)(end - line));
}

int main(void) {
  unsigned char buf[26];
  char id[37] = {0};
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || read(fd, buf, sizeof buf) != (ssize_t)sizeof buf) return 1;
  Encode(buf, sizeof buf, id);
  Log("Created new session with ID ", id);
  Log("Update session data, set website to example.com", "");
  Log("Get session data: map[website:example.com]", "");
  return 0;
}
