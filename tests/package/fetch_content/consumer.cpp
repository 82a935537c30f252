/*
 * Exits 0 when the installed library reads port 8080 from a URL.
 */
#include <quorin/url/url.h>

int main() {
    quorin::Url url("http://127.0.0.1:8080/a", quorin::urlFormOf(quorin::SchemeHttp));
    return url.portOf(80) == 8080 ? 0 : 1;
}
