#ifndef FETCHMETADATA_H
#define FETCHMETADATA_H

class HttpAnswer;
class HttpRequest;

// What a browser says about the page that made a request. A page of another
// site can make the user's browser send requests here (a link, an image, a
// form); the browser marks them, and such requests must neither change
// anything nor read the disk. Phones send none of these fields.
class FetchMetadata
{
public:
    // True when Sec-Fetch-Site is "cross-site" or "same-site", or when an
    // Origin field names another host than the Host field ("null", the
    // origin of a sandboxed page, included).
    static bool isFromOtherSite(const HttpRequest &request);
    // The answer to such a request where it is refused: 403.
    static HttpAnswer refusal();
};

#endif // FETCHMETADATA_H
