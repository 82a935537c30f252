// The bookmark file the demo serves: a Netscape bookmark file as browsers write it (unclosed
// <DT> and <p>, entities, attributes in capitals, UTF-8 declared in a META element), with nested
// folders, titles outside ASCII and a bookmark without ADD_DATE. Its URLs are never fetched.
#include "tools/demo_sample.h"

namespace tool {

const char DemoBookmarkFile[] = R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<!-- This is an automatically generated file.
     It will be read and overwritten.
     DO NOT EDIT! -->
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks</H1>

<DL><p>
    <DT><H3 ADD_DATE="1009843200" LAST_MODIFIED="1040000000" PERSONAL_TOOLBAR_FOLDER="true">Personal Toolbar Folder</H3>
    <DL><p>
        <DT><A HREF="http://www.example.com/" ADD_DATE="1009843200" LAST_VISIT="1040000000">Example Domain</A>
        <DT><A HREF="http://www.example.org/news/index.html?edition=europe&amp;lang=de" ADD_DATE="1012521600">Nachrichten f&uuml;r M&uuml;nchen</A>
        <DT><A HREF="ftp://ftp.example.net/pub/">Example FTP archive</A>
    </DL><p>
    <DT><H3 ADD_DATE="1015000000">Reference</H3>
    <DL><p>
        <DT><A HREF="http://example.com/rfc/rfc2616.txt" ADD_DATE="1015000000">RFC 2616 &ndash; HTTP/1.1</A>
        <DT><A HREF="http://example.com/rfc/rfc1321.txt" ADD_DATE="1015000060">RFC 1321: The MD5 Message-Digest Algorithm</A>
        <DD>The digest the library computes for downloads.
        <DT><H3 ADD_DATE="1016000000">Languages</H3>
        <DL><p>
            <DT><A HREF="http://www.example.com/wörterbuch/deutsch-englisch" ADD_DATE="1016000000">Wörterbuch Deutsch – Englisch</A>
            <DT><A HREF="http://www.example.net/nihongo/" ADD_DATE="1016003600">日本語の辞書</A>
            <DT><A HREF="http://www.example.org/fran%C3%A7ais/" ADD_DATE="1016007200">Dictionnaire français</A>
        </DL><p>
    </DL><p>
    <HR>
    <DT><A HREF="https://www.example.com/account" ADD_DATE="1020000000" LAST_CHARSET="UTF-8">My account &lt;secure&gt;</A>
    <DT><A HREF="mailto:bookmarks@example.com" ADD_DATE="1020003600">Write to us</A>
</DL><p>
)";

const unsigned DemoBookmarkFileSize = sizeof DemoBookmarkFile - 1;

}  // namespace tool
