// FormatMessageA, wsprintfA and lstrlenA as Windows behaves for them.
//
// FormatMessageA takes its text from a string, a module's message table (modules.cpp) or the
// built-in system table below (English and German, the words of the Windows message tables), then
// expands escapes and inserts into a scratch area of 32767 characters, the limit of the system's
// own formatter. With a line width (flags & 0xFF, 1-254) the source's line breaks become spaces and
// a line that reaches the width is broken at its last source blank, or where it stands when there
// is none (so a word longer than the width is split, as Windows splits it); 0xFF only turns source
// breaks into spaces. Results that do not fit leave the caller's buffer untouched.
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace win32 {

namespace {

// ---- The system's message texts ---------------------------------------------------------------------

struct SystemMessage {
    // Looked up by readSystemMessage with a linear scan, so the order of the entries does not
    // matter; if an id stood twice, the first entry would win.
    DWORD id;
    // Both texts are UTF-16 and are converted to the ANSI code page when a message is requested.
    // They end in a line break, which reaches the caller as CR LF, or as one trailing blank when a
    // line width is given.
    const char16_t* english;
    const char16_t* german;
};

// Entries 193 and 317 contain inserts. Formatting them without arguments therefore ends in
// ERROR_INVALID_PARAMETER, unless the caller sets FORMAT_MESSAGE_IGNORE_INSERTS to get the text
// with its %1 still in place. A new entry that needs a literal percent sign has to write it as %%,
// because these texts go through the same escape handling as a caller's string.
const SystemMessage systemMessages[] = {
    {0, u"The operation completed successfully.\r\n", u"Der Vorgang wurde erfolgreich beendet.\r\n"},
    {1, u"Incorrect function.\r\n", u"Unzulässige Funktion.\r\n"},
    {2, u"The system cannot find the file specified.\r\n",
     u"Das System kann die angegebene Datei nicht finden.\r\n"},
    {3, u"The system cannot find the path specified.\r\n",
     u"Das System kann den angegebenen Pfad nicht finden.\r\n"},
    {4, u"The system cannot open the file.\r\n", u"Das System kann die Datei nicht öffnen.\r\n"},
    {5, u"Access is denied.\r\n", u"Zugriff verweigert\r\n"},
    {6, u"The handle is invalid.\r\n", u"Das Handle ist ungültig.\r\n"},
    {7, u"The storage control blocks were destroyed.\r\n",
     u"Die Speichersteuerblöcke wurden zerstört.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n",
     u"Nicht genügend Speicher verfügbar, um diesen Befehl zu verarbeiten.\r\n"},
    {13, u"The data is invalid.\r\n", u"Die Daten sind unzulässig.\r\n"},
    {14, u"Not enough memory resources are available to complete this operation.\r\n",
     u"Für diesen Vorgang ist nicht genügend Speicher verfügbar.\r\n"},
    {17, u"The system cannot move the file to a different disk drive.\r\n",
     u"Das System kann die Datei nicht auf ein anderes Laufwerk verschieben.\r\n"},
    {18, u"There are no more files.\r\n", u"Es sind keine weiteren Dateien vorhanden.\r\n"},
    {31, u"A device attached to the system is not functioning.\r\n",
     u"Ein an das System angeschlossenes Gerät funktioniert nicht.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n",
     u"Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet "
     u"wird.\r\n"},
    {38, u"Reached the end of the file.\r\n", u"Das Ende der Datei wurde erreicht.\r\n"},
    {50, u"The request is not supported.\r\n", u"Die Anforderung wird nicht unterstützt.\r\n"},
    {80, u"The file exists.\r\n", u"Die Datei ist vorhanden.\r\n"},
    {87, u"The parameter is incorrect.\r\n", u"Falscher Parameter.\r\n"},
    {109, u"The pipe has been ended.\r\n", u"Die Pipe wurde beendet.\r\n"},
    {112, u"There is not enough space on the disk.\r\n",
     u"Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n",
     u"Der an einen Systemaufruf übergebene Datenbereich ist zu klein.\r\n"},
    {123, u"The filename, directory name, or volume label syntax is incorrect.\r\n",
     u"Die Syntax für den Dateinamen, Verzeichnisnamen oder die Datenträgerbezeichnung ist "
     u"falsch.\r\n"},
    {126, u"The specified module could not be found.\r\n",
     u"Das angegebene Modul wurde nicht gefunden.\r\n"},
    {127, u"The specified procedure could not be found.\r\n",
     u"Die angegebene Prozedur wurde nicht gefunden.\r\n"},
    {145, u"The directory is not empty.\r\n", u"Das Verzeichnis ist nicht leer.\r\n"},
    {170, u"The requested resource is in use.\r\n",
     u"Die angeforderte Ressource wird bereits verwendet.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n",
     u"Eine Datei kann nicht erstellt werden, wenn sie bereits vorhanden ist.\r\n"},
    {193, u"%1 is not a valid Win32 application.\r\n", u"%1 ist keine zulässige Win32-Anwendung.\r\n"},
    {206, u"The filename or extension is too long.\r\n",
     u"Der Dateiname oder die Erweiterung ist zu lang.\r\n"},
    {234, u"More data is available.\r\n", u"Weitere Daten sind verfügbar.\r\n"},
    {259, u"No more data is available.\r\n", u"Es sind keine Daten mehr verfügbar.\r\n"},
    {267, u"The directory name is invalid.\r\n", u"Der Verzeichnisname ist ungültig.\r\n"},
    {317,
     u"The system cannot find message text for message number 0x%1 in the message file for "
     u"%2.\r\n",
     u"Das System kann den Meldungstext für die Meldungsnummer 0x%1 in der Meldungsdatei für %2 "
     u"nicht finden.\r\n"},
    {998, u"Invalid access to memory location.\r\n", u"Ungültiger Zugriff auf Speicherbereich.\r\n"},
    {1004, u"Invalid flags.\r\n", u"Ungültige Kennzeichen.\r\n"},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page.\r\n",
     u"Für das Unicode-Zeichen ist keine Zuordnung in der Mehrbyte-Zielcodepage vorhanden.\r\n"},
    {1117, u"The request could not be performed because of an I/O device error.\r\n",
     u"Die Anforderung konnte wegen eines E/A-Gerätefehlers nicht ausgeführt werden.\r\n"},
    {1460, u"This operation returned because the timeout period expired.\r\n",
     u"Dieser Vorgang wurde wegen Zeitüberschreitung zurückgegeben.\r\n"},
    {1812, u"The specified image file did not contain a resource section.\r\n",
     u"Die angegebene Abbilddatei enthält keinen Ressourcenabschnitt.\r\n"},
    {1813, u"The specified resource type cannot be found in the image file.\r\n",
     u"Der angegebene Ressourcentyp wurde in der Abbilddatei nicht gefunden.\r\n"},
    {1814, u"The specified resource name cannot be found in the image file.\r\n",
     u"Der angegebene Ressourcenname wurde in der Abbilddatei nicht gefunden.\r\n"},
    {1815, u"The specified resource language ID cannot be found in the image file.\r\n",
     u"Die angegebene Ressourcensprachen-ID wurde in der Abbilddatei nicht gefunden.\r\n"},
    {1921, u"The name of the file cannot be resolved by the system.\r\n",
     u"Der Name der Datei kann vom System nicht aufgelöst werden.\r\n"},
    {10004, u"A blocking operation was interrupted by a call to WSACancelBlockingCall.\r\n",
     u"Ein blockierender Vorgang wurde durch einen Aufruf von WSACancelBlockingCall "
     u"unterbrochen.\r\n"},
    {10009, u"The file handle supplied is not valid.\r\n",
     u"Das angegebene Dateihandle ist ungültig.\r\n"},
    {10013, u"An attempt was made to access a socket in a way forbidden by its access "
            u"permissions.\r\n",
     u"Der Zugriff auf einen Socket war aufgrund der Zugriffsrechte des Sockets unzulässig.\r\n"},
    {10014, u"The system detected an invalid pointer address in attempting to use a pointer "
            u"argument in a call.\r\n",
     u"Das System hat beim Versuch, ein Zeigerargument in einem Aufruf zu verwenden, eine "
     u"ungültige Zeigeradresse erkannt.\r\n"},
    {10022, u"An invalid argument was supplied.\r\n", u"Ein ungültiges Argument wurde angegeben.\r\n"},
    {10024, u"Too many open sockets.\r\n", u"Zu viele offene Sockets.\r\n"},
    {10035, u"A non-blocking socket operation could not be completed immediately.\r\n",
     u"Ein Vorgang für einen nicht blockierenden Socket konnte nicht sofort ausgeführt "
     u"werden.\r\n"},
    {10036, u"A blocking operation is currently executing.\r\n",
     u"Ein blockierender Vorgang wird zurzeit ausgeführt.\r\n"},
    {10037, u"An operation was attempted on a non-blocking socket that already had an operation in "
            u"progress.\r\n",
     u"Für einen nicht blockierenden Socket wurde ein Vorgang ausgeführt, für den bereits ein "
     u"Vorgang ausgeführt wird.\r\n"},
    {10038, u"An operation was attempted on something that is not a socket.\r\n",
     u"Ein Vorgang bezog sich auf ein Objekt, das kein Socket ist.\r\n"},
    {10039, u"A required address was omitted from an operation on a socket.\r\n",
     u"Bei einem Vorgang an einem Socket wurde eine erforderliche Adresse ausgelassen.\r\n"},
    {10040, u"A message sent on a datagram socket was larger than the internal message buffer or "
            u"some other network limit, or the buffer used to receive a datagram into was smaller "
            u"than the datagram itself.\r\n",
     u"Eine an einem Datagrammsocket gesendete Meldung war größer als der interne Meldungspuffer "
     u"oder ein anderes Netzwerklimit, oder der Puffer für den Empfang eines Datagramms war "
     u"kleiner als das Datagramm selbst.\r\n"},
    {10041, u"A protocol was specified in the socket function call that does not support the "
            u"semantics of the socket type requested.\r\n",
     u"Im Socketfunktionsaufruf wurde ein Protokoll angegeben, das die Semantik des angeforderten "
     u"Sockettyps nicht unterstützt.\r\n"},
    {10042, u"An unknown, invalid, or unsupported option or level was specified in a getsockopt or "
            u"setsockopt call.\r\n",
     u"Beim Aufruf von getsockopt oder setsockopt wurde eine unbekannte, ungültige oder nicht "
     u"unterstützte Option oder Ebene angegeben.\r\n"},
    {10043, u"The requested protocol has not been configured into the system, or no implementation "
            u"for it exists.\r\n",
     u"Das angeforderte Protokoll wurde nicht im System konfiguriert, oder es ist keine "
     u"Implementierung dafür vorhanden.\r\n"},
    {10044, u"The support for the specified socket type does not exist in this address family.\r\n",
     u"Der angegebene Sockettyp wird in dieser Adressfamilie nicht unterstützt.\r\n"},
    {10045, u"The attempted operation is not supported for the type of object referenced.\r\n",
     u"Der versuchte Vorgang wird für den Typ des Objekts, auf das verwiesen wird, nicht "
     u"unterstützt.\r\n"},
    {10046, u"The protocol family has not been configured into the system or no implementation for "
            u"it exists.\r\n",
     u"Die Protokollfamilie wurde nicht im System konfiguriert, oder es ist keine Implementierung "
     u"dafür vorhanden.\r\n"},
    {10047, u"An address incompatible with the requested protocol was used.\r\n",
     u"Es wurde eine Adresse verwendet, die mit dem angeforderten Protokoll nicht kompatibel "
     u"ist.\r\n"},
    {10048, u"Only one usage of each socket address (protocol/network address/port) is normally "
            u"permitted.\r\n",
     u"Normalerweise darf jede Socketadresse (Protokoll, Netzwerkadresse oder Anschluss) nur "
     u"jeweils einmal verwendet werden.\r\n"},
    {10049, u"The requested address is not valid in its context.\r\n",
     u"Die angeforderte Adresse ist in diesem Kontext ungültig.\r\n"},
    {10050, u"A socket operation encountered a dead network.\r\n",
     u"Ein Socketvorgang hat ein abgeschaltetes Netzwerk festgestellt.\r\n"},
    {10051, u"A socket operation was attempted to an unreachable network.\r\n",
     u"Es wurde versucht, einen Socketvorgang für ein unerreichbares Netzwerk auszuführen.\r\n"},
    {10052, u"The connection has been broken due to keep-alive activity detecting a failure while "
            u"the operation was in progress.\r\n",
     u"Die Verbindung wurde aufgrund einer Keepaliveaktivität, die während des Vorgangs einen "
     u"Fehler festgestellt hat, unterbrochen.\r\n"},
    {10053, u"An established connection was aborted by the software in your host machine.\r\n",
     u"Eine bestehende Verbindung wurde softwaregesteuert durch den Hostcomputer "
     u"abgebrochen.\r\n"},
    {10054, u"An existing connection was forcibly closed by the remote host.\r\n",
     u"Eine vorhandene Verbindung wurde vom Remotehost geschlossen.\r\n"},
    {10055, u"An operation on a socket could not be performed because the system lacked sufficient "
            u"buffer space or because a queue was full.\r\n",
     u"Ein Vorgang an einem Socket konnte nicht ausgeführt werden, da dem System Pufferspeicher "
     u"fehlte oder eine Warteschlange voll war.\r\n"},
    {10056, u"A connect request was made on an already connected socket.\r\n",
     u"Es wurde eine Verbindungsanforderung über einen bereits verbundenen Socket gesendet.\r\n"},
    {10057, u"A request to send or receive data was disallowed because the socket is not connected "
            u"and (when sending on a datagram socket using a sendto call) no address was "
            u"supplied.\r\n",
     u"Eine Anforderung zum Senden oder Empfangen von Daten wurde verhindert, da der Socket nicht "
     u"verbunden ist und (beim Senden über einen Datagrammsocket mit einem sendto-Aufruf) keine "
     u"Adresse angegeben wurde.\r\n"},
    {10058, u"A request to send or receive data was disallowed because the socket had already been "
            u"shut down in that direction with a previous shutdown call.\r\n",
     u"Eine Anforderung zum Senden oder Empfangen von Daten wurde verhindert, da der Socket in "
     u"dieser Richtung bereits mit einem vorhergehenden shutdown-Aufruf heruntergefahren "
     u"wurde.\r\n"},
    {10059, u"Too many references to some kernel object.\r\n",
     u"Zu viele Verweise auf ein Kernelobjekt.\r\n"},
    {10060, u"A connection attempt failed because the connected party did not properly respond "
            u"after a period of time, or established connection failed because connected host has "
            u"failed to respond.\r\n",
     u"Ein Verbindungsversuch ist fehlgeschlagen, da die Gegenstelle nach einer bestimmten "
     u"Zeitspanne nicht richtig reagiert hat, oder die hergestellte Verbindung war fehlerhaft, da "
     u"der verbundene Host nicht reagiert hat.\r\n"},
    {10061, u"No connection could be made because the target machine actively refused it.\r\n",
     u"Es konnte keine Verbindung hergestellt werden, da der Zielcomputer die Verbindung "
     u"verweigerte.\r\n"},
    {10062, u"Cannot translate name.\r\n", u"Der Name kann nicht übersetzt werden.\r\n"},
    {10063, u"Name component or name was too long.\r\n",
     u"Namenskomponente oder Name war zu lang.\r\n"},
    {10064, u"A socket operation failed because the destination host was down.\r\n",
     u"Ein Socketvorgang ist fehlgeschlagen, da der Zielhost heruntergefahren wurde.\r\n"},
    {10065, u"A socket operation was attempted to an unreachable host.\r\n",
     u"Es wurde versucht, einen Socketvorgang für einen unerreichbaren Host auszuführen.\r\n"},
    {10066, u"Cannot remove a directory that is not empty.\r\n",
     u"Ein Verzeichnis, das nicht leer ist, kann nicht entfernt werden.\r\n"},
    {10067, u"A Windows Sockets implementation may have a limit on the number of applications that "
            u"may use it simultaneously.\r\n",
     u"Eine Windows Sockets-Implementierung kann die Anzahl der Anwendungen, die sie gleichzeitig "
     u"verwenden können, beschränken.\r\n"},
    {10068, u"Ran out of quota.\r\n", u"Das Kontingent wurde überschritten.\r\n"},
    {10069, u"Ran out of disk quota.\r\n", u"Das Speicherkontingent wurde überschritten.\r\n"},
    {10070, u"File handle reference is no longer available.\r\n",
     u"Der Dateihandleverweis ist nicht mehr verfügbar.\r\n"},
    {10071, u"Item is not available locally.\r\n", u"Das Element ist lokal nicht verfügbar.\r\n"},
    {10091, u"WSAStartup cannot function at this time because the underlying system it uses to "
            u"provide network services is currently unavailable.\r\n",
     u"WSAStartup kann zurzeit nicht ausgeführt werden, da das zugrunde liegende System, das zur "
     u"Bereitstellung von Netzwerkdiensten verwendet wird, zurzeit nicht verfügbar ist.\r\n"},
    {10092, u"The Windows Sockets version requested is not supported.\r\n",
     u"Die angeforderte Windows Sockets-Version wird nicht unterstützt.\r\n"},
    {10093, u"Either the application has not called WSAStartup, or WSAStartup failed.\r\n",
     u"Entweder hat die Anwendung WSAStartup nicht aufgerufen, oder WSAStartup ist "
     u"fehlgeschlagen.\r\n"},
    {10101, u"Returned by WSARecv or WSARecvFrom to indicate the remote party has initiated a "
            u"graceful shutdown sequence.\r\n",
     u"Wird von WSARecv oder WSARecvFrom zurückgegeben, um anzuzeigen, dass die Remotepartei das "
     u"ordnungsgemäße Herunterfahren eingeleitet hat.\r\n"},
    {11001, u"No such host is known.\r\n", u"Der angegebene Host ist unbekannt.\r\n"},
    {11002, u"This is usually a temporary error during hostname resolution and means that the "
            u"local server did not receive a response from an authoritative server.\r\n",
     u"Dies ist normalerweise ein temporärer Fehler, der während der Hostnamensauflösung auftritt. "
     u"Er besagt, dass der lokale Server keine Rückmeldung vom autorisierenden Server erhalten "
     u"hat.\r\n"},
    {11003, u"A non-recoverable error occurred during a database lookup.\r\n",
     u"Bei einer Datenbanksuche trat ein nicht behebbarer Fehler auf.\r\n"},
    {11004, u"The requested name is valid, but no data of the requested type was found.\r\n",
     u"Der angeforderte Name ist gültig, es wurden jedoch keine Daten des angeforderten Typs "
     u"gefunden.\r\n"},
};

// A language id holds the primary language in its low 10 bits and the sublanguage above them:
// 0x0409 is primary language 0x09 with sublanguage 1.
const LANGID LanguageNeutral = 0x0000;
const LANGID EnglishUnitedStates = 0x0409;
const DWORD MaxFormatted = 32767;  // characters, without the terminator
// A destination size of this value or more is refused with ERROR_INVALID_PARAMETER, even when the
// function allocates the buffer itself.
const DWORD MaxDestination = 32768;

// The languages a lookup tries, in order. An explicit language is taken alone; one whose primary
// language is neutral stands for the defaults: neutral, the user's language (the thread has no
// language of its own here), its primary language, the system's language, its primary language,
// US English, then whatever the table has first (*anyLanguage).
size_t lookupLanguages(LANGID requested, LANGID* order, bool* anyLanguage) {
    // The test looks at the primary language alone, so 0x0400 and 0x0800 (neutral with a user or
    // system default sublanguage) still take the path of defaults, while 0x0409 is returned as the
    // single choice.
    if ((requested & 0x3FF) != LanguageNeutral) {
        order[0] = requested;
        *anyLanguage = false;
        return 1;
    }
    // Six is the most this path can collect: neutral, two for the user, two for the system and US
    // English. The caller's `order` array must have room for as many.
    LANGID candidates[6];
    size_t n = 0;
    candidates[n++] = LanguageNeutral;
    if ((requested >> 10) != 2) {  // SUBLANG_SYS_DEFAULT skips the user's languages
        LANGID user = GetUserDefaultLangID();
        candidates[n++] = user;
        // Keeping the low 10 bits gives the primary language with a neutral sublanguage. An
        // Austrian user's 0x0C07 yields 0x0007 here, which lets the lookup reach the German texts.
        candidates[n++] = static_cast<LANGID>(user & 0x3FF);
    }
    LANGID system = GetSystemDefaultLangID();
    candidates[n++] = system;
    candidates[n++] = static_cast<LANGID>(system & 0x3FF);
    candidates[n++] = EnglishUnitedStates;
    // Duplicates are dropped while the first position is kept, so the priority stays as built.
    // With 0x0409 for both user and system, the six candidates shrink to 0, 0x0409 and 0x0009.
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        bool seen = false;
        for (size_t j = 0; j < count; ++j) seen = seen || order[j] == candidates[i];
        if (!seen) order[count++] = candidates[i];
    }
    *anyLanguage = true;
    return count;
}

// A malloc'd copy of `text` in the ANSI code page.
char* toAnsi(const char16_t* text) {
    // The first call only measures. Because the source length is -1, the count includes the
    // terminator, so the second call writes a terminated string. The caller owns the copy and
    // releases it with free; null means that the conversion or the allocation failed.
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return nullptr;
    char* copy = static_cast<char*>(::malloc(static_cast<size_t>(bytes)));
    if (copy) WideCharToMultiByte(CP_ACP, 0, text, -1, copy, bytes, nullptr, nullptr);
    return copy;
}

// The system table has English and German (filed under both 0x0407 and 0x0007, so that every
// German-speaking user finds it).
DWORD readSystemMessage(DWORD messageId, LANGID requested, char** text) {
    // Decides on one language first and then searches for the id, so an unavailable language is
    // reported even if the id is unknown too. On success `*text` is a malloc'd string that the
    // caller must free; on the error paths nothing is left allocated.
    LANGID order[6];
    bool anyLanguage = false;
    size_t count = lookupLanguages(requested, order, &anyLanguage);
    int language = -1;  // 0 English, 1 German
    // The first match in priority order wins. A user language of 0x0C07 gives the order 0, 0x0C07,
    // 0x0007 and so on, and stops at 0x0007 with German. An explicit request for 0x0C07 has no
    // such fallback and ends in ERROR_RESOURCE_LANG_NOT_FOUND.
    for (size_t i = 0; i < count && language < 0; ++i) {
        if (order[i] == EnglishUnitedStates) language = 0;
        if (order[i] == 0x0407 || order[i] == 0x0007) language = 1;
    }
    // English stands in for "whatever the table has first", which applies to a neutral request and
    // not to an explicit language.
    if (language < 0 && anyLanguage) language = 0;
    if (language < 0) return ERROR_RESOURCE_LANG_NOT_FOUND;
    // An HRESULT of the Win32 facility names the Win32 code in its low word.
    if ((messageId & 0xFFFF0000U) == 0x80070000U) messageId &= 0xFFFF;
    // At this point an id such as 0x80070005 has been reduced to 5 and finds the "Access is
    // denied" entry.
    for (const SystemMessage& message : systemMessages) {
        if (message.id == messageId) {
            *text = toAnsi(language == 1 ? message.german : message.english);
            return *text ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    return ERROR_MR_MID_NOT_FOUND;
}

// Tries the module first and the system table second, so a caller who sets both flags gets the
// system text when the module has none. If both fail, the error of the system lookup is the one
// reported. The text must come from malloc, because FormatMessageA releases it with free.
DWORD loadMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, char** text) {
    // This value survives when neither source flag is set, which makes a call without a message
    // source an invalid parameter.
    DWORD error = ERROR_INVALID_PARAMETER;
    LANGID language = static_cast<LANGID>(languageId);
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
        LANGID order[6];
        bool anyLanguage = false;
        size_t count = lookupLanguages(language, order, &anyLanguage);
        HMODULE module = static_cast<HMODULE>(const_cast<void*>(source));
        error = quorin::posix::readModuleMessage(module, messageId, order, count, anyLanguage, text);
    }
    if (error != ERROR_SUCCESS && (flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
        error = readSystemMessage(messageId, language, text);
    }
    return error;
}

// ---- Text output ------------------------------------------------------------------------------------

// Appends characters up to a fixed capacity; past it nothing more is stored and `overflow` is set.
struct TextSink {
    // Belongs to whoever created the sink. No terminator is written here, so the owner has to add
    // one or keep track of the length.
    char* data;
    size_t capacity;
    // Stays at or below `capacity`. MessageFormatter::wrap also sets it directly and does its own
    // capacity check before that.
    size_t length;
    // Sticky: once set it is not cleared, so a caller may write several pieces and check once
    // afterwards.
    bool overflow;

    void put(char c) {
        if (length < capacity) data[length++] = c;
        else overflow = true;
    }
    // Text that does not fit is stored up to the capacity and the rest is dropped. Callers that
    // must not return partial output have to look at `overflow`.
    void put(const char* text, size_t n) {
        for (size_t i = 0; i < n; ++i) put(text[i]);
    }
    void repeat(char c, size_t n) {
        // Stopping at the overflow saves pointless rounds for wide padding; the flag has already
        // recorded that the output is incomplete.
        for (size_t i = 0; i < n && !overflow; ++i) put(c);
    }
};

// Digits of `value` in `base`, most significant first, into `digits` (at least 24 bytes).
size_t formatDigits(uint64_t value, unsigned base, bool upper, char* digits) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The longest result is a 64-bit value in base 8, which takes 22 digits, so 24 bytes are
    // enough. The digits are not terminated; the return value gives their count.
    char reversed[24];
    size_t n = 0;
    // The loop body runs at least once, so the value 0 produces the digit "0" instead of an empty
    // result.
    do {
        reversed[n++] = set[value % base];
        value /= base;
    } while (value);
    for (size_t i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    return n;
}

// ANSI text of one UTF-16 unit (as many bytes as the code page gives it).
size_t ansiOfUnit(char16_t unit, char* bytes) {
    // `bytes` must have room for 4 bytes. A unit that cannot be converted yields 0, and the
    // callers then write nothing for it.
    int n = WideCharToMultiByte(CP_ACP, 0, &unit, 1, bytes, 4, nullptr, nullptr);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// ---- printf-style inserts of FormatMessage ("%1!02x!") ------------------------------------------

struct InsertFormat {
    // The defaults describe an insert without flags, width or precision. An insert without a
    // format between exclamation marks uses them unchanged with the conversion 's'.
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    // A '*' takes its number from the arguments. The insert code counts these two flags to know
    // how many additional values to fetch, and formatInsert consumes them in the order width,
    // precision.
    bool widthStar = false, precisionStar = false;
    long width = 0;
    // Negative means that no precision was given, which differs from 0: a precision of 0 prints no
    // text at all and no digits for the value 0.
    long precision = -1;
    int bits = 32;        // size of an integer argument
    bool wide = false;    // explicit wide (l, w) or narrow (h) modifier seen
    bool narrow = false;
    char conversion = 0;
};

// Parses the text between the exclamation marks; false when it is not a format.
bool parseInsertFormat(const char* spec, size_t length, InsertFormat* format) {
    // The parts are read in the fixed order flags, width, precision, size modifier, conversion.
    // For "02x" the '0' is taken as a flag, the 2 as the width and the x as the conversion.
    const char* p = spec;
    const char* end = spec + length;
    for (; p < end; ++p) {
        if (*p == '-') format->left = true;
        else if (*p == '+') format->plus = true;
        else if (*p == ' ') format->space = true;
        else if (*p == '#') format->alternate = true;
        else if (*p == '0') format->zero = true;
        else break;
    }
    if (p < end && *p == '*') {
        format->widthStar = true;
        ++p;
    } else {
        while (p < end && *p >= '0' && *p <= '9') {
            format->width = format->width * 10 + (*p++ - '0');
            // Checking after each digit rejects widths beyond the largest possible output and also
            // keeps the multiplication from overflowing on a long run of digits.
            if (format->width > static_cast<long>(MaxFormatted)) return false;
        }
    }
    if (p < end && *p == '.') {
        ++p;
        // A point without digits counts as precision 0, as in C, and no longer as "not given".
        format->precision = 0;
        if (p < end && *p == '*') {
            format->precisionStar = true;
            ++p;
        } else {
            while (p < end && *p >= '0' && *p <= '9') {
                format->precision = format->precision * 10 + (*p++ - '0');
                if (format->precision > static_cast<long>(MaxFormatted)) return false;
            }
        }
    }
    // h makes integers 16 bits wide and text narrow. l and w select wide text and leave integers
    // at 32 bits, the size of a long on Windows, while ll means a 64-bit integer.
    if (p < end && *p == 'h') {
        format->bits = 16;
        format->narrow = true;
        ++p;
    } else if (p < end && (*p == 'l' || *p == 'w')) {
        format->wide = true;
        ++p;
        if (p < end && *p == 'l') {  // ll
            format->bits = 64;
            format->wide = false;
            ++p;
        }
    } else if (p < end && *p == 'I') {
        if (end - p >= 3 && p[1] == '6' && p[2] == '4') {
            format->bits = 64;
            p += 3;
        } else if (end - p >= 3 && p[1] == '3' && p[2] == '2') {
            p += 3;
        } else {
            format->bits = static_cast<int>(sizeof(void*) * 8);
            ++p;
        }
    }
    // Covers an empty text between the exclamation marks as well as one that ends after the flags,
    // width or modifier; the caller turns this into ERROR_INVALID_PARAMETER.
    if (p >= end) return false;
    format->conversion = *p;
    return true;
}

// Used for text and single characters. Padding is done with blanks on the left, or on the right
// with the '-' flag; the zero flag has no effect here. Text longer than the width is written in
// full.
void padded(TextSink& out, const InsertFormat& format, const char* text, size_t length) {
    size_t width = format.width > 0 ? static_cast<size_t>(format.width) : 0;
    size_t fill = width > length ? width - length : 0;
    if (!format.left) out.repeat(' ', fill);
    out.put(text, length);
    if (format.left) out.repeat(' ', fill);
}

// Integer conversions with the C runtime's rules (flags, width, precision as minimum digits).
void formatInteger(TextSink& out, const InsertFormat& format, uint64_t raw) {
    char conversion = format.conversion;
    bool isSigned = conversion == 'd' || conversion == 'i';
    // Shifting a 64-bit value by 64 is undefined in C++, so the full mask needs its own case.
    uint64_t mask = format.bits >= 64 ? ~0ULL : ((1ULL << format.bits) - 1);
    uint64_t value = raw & mask;
    bool negative = false;
    // Sign and magnitude are separated by hand for the argument's size. With 16 bits, 0xFFFF has
    // its top bit set; inverting, adding 1 and masking gives 1, so %1!hd! prints -1. The unsigned
    // arithmetic also copes with the most negative value, which has no positive counterpart.
    if (isSigned && format.bits < 64 && (value >> (format.bits - 1)) & 1) {
        negative = true;
        value = (~value + 1) & mask;
    } else if (isSigned && format.bits == 64 && static_cast<int64_t>(value) < 0) {
        negative = true;
        value = ~value + 1;
    }
    unsigned base = (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16
                    : conversion == 'o'                                           ? 8
                                                                                  : 10;
    char digits[24];
    // As in C, the value 0 with an explicit precision of 0 has no digits; a sign or padding may
    // still be written.
    size_t count = (format.precision == 0 && value == 0)
                       ? 0
                       : formatDigits(value, base, conversion == 'X' || conversion == 'p', digits);
    // Holds a sign or a 0x prefix but not both, since signs belong to the decimal conversions d
    // and i and 0x to x and X.
    char prefix[3];
    size_t prefixLength = 0;
    if (negative) prefix[prefixLength++] = '-';
    else if (isSigned && format.plus) prefix[prefixLength++] = '+';
    else if (isSigned && format.space) prefix[prefixLength++] = ' ';
    if (format.alternate && value != 0 && base == 16 && conversion != 'p') {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = conversion == 'X' ? 'X' : 'x';
    }
    size_t minimumDigits = format.precision > 0 ? static_cast<size_t>(format.precision) : 0;
    if (conversion == 'p') minimumDigits = sizeof(void*) * 2;
    // For octal the '#' flag guarantees a leading zero by raising the minimum number of digits:
    // the value 8 has the digits 10, so the minimum becomes 3 and 010 is printed. `digits[0]` is
    // read only if there is at least one digit.
    if (format.alternate && base == 8 && (count == 0 || digits[0] != '0')) {
        minimumDigits = minimumDigits > count + 1 ? minimumDigits : count + 1;
    }
    size_t zeros = minimumDigits > count ? minimumDigits - count : 0;
    size_t width = format.width > 0 ? static_cast<size_t>(format.width) : 0;
    size_t body = prefixLength + zeros + count;
    // Zero padding goes between prefix and digits, and gives way to '-' or to a precision. For
    // #010x and the value 0x2a the prefix and digits take 4 places, so 6 zeros are added and the
    // result is 0x0000002a.
    if (format.zero && !format.left && format.precision < 0 && width > body) {
        zeros += width - body;
        body = width;
    }
    size_t fill = width > body ? width - body : 0;
    if (!format.left) out.repeat(' ', fill);
    out.put(prefix, prefixLength);
    out.repeat('0', zeros);
    out.put(digits, count);
    if (format.left) out.repeat(' ', fill);
}

void formatNarrowText(TextSink& out, const InsertFormat& format, const char* text) {
    // The replacement text obeys width and precision like other text, so a null pointer with .3s
    // prints "(nu".
    if (!text) text = "(null)";
    size_t length = 0;
    while (text[length] && (format.precision < 0 || length < static_cast<size_t>(format.precision))) {
        ++length;
    }
    padded(out, format, text, length);
}

void formatWideText(TextSink& out, const InsertFormat& format, const char16_t* text) {
    // A null wide pointer takes the narrow path, which supplies the "(null)" text and its padding.
    if (!text) {
        formatNarrowText(out, format, nullptr);
        return;
    }
    // Converted unit by unit so that the precision counts characters of the source.
    size_t units = 0;
    while (text[units] && (format.precision < 0 || units < static_cast<size_t>(format.precision))) {
        ++units;
    }
    // Width is measured in source units as well. In a code page where a character takes several
    // bytes, the field can therefore occupy more bytes than the width says.
    size_t width = format.width > 0 ? static_cast<size_t>(format.width) : 0;
    size_t fill = width > units ? width - units : 0;
    if (!format.left) out.repeat(' ', fill);
    for (size_t i = 0; i < units; ++i) {
        char bytes[4];
        out.put(bytes, ansiOfUnit(text[i], bytes));
    }
    if (format.left) out.repeat(' ', fill);
}

// One insert given its format and its argument values in the order the format consumes them
// (the width and precision of '*' first).
void formatInsert(TextSink& out, InsertFormat format, const uint64_t* values, size_t count) {
    // `format` is passed by value, so the width and precision read from the arguments can be
    // filled in here without changing the caller's copy.
    size_t next = 0;
    if (format.widthStar && next < count) {
        // Only the low 32 bits of the argument slot count, read as signed. A width of -8 means
        // left-aligned in 8 places; negating in 64 bits also works for the smallest 32-bit value.
        int64_t width = static_cast<int32_t>(values[next++]);
        if (width < 0) {
            format.left = true;
            width = -width;
        }
        // Limiting the width to the size of the largest output leaves the result the same, because
        // such a field already leaves no room for more.
        format.width = width > MaxFormatted ? MaxFormatted : static_cast<long>(width);
    }
    if (format.precisionStar && next < count) {
        int64_t precision = static_cast<int32_t>(values[next++]);
        // A negative precision from the arguments counts as not given, which also makes the zero
        // flag effective again for integers.
        format.precision = precision < 0 ? -1 : (precision > MaxFormatted ? MaxFormatted
                                                                          : static_cast<long>(precision));
    }
    uint64_t value = next < count ? values[next] : 0;
    switch (format.conversion) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'p':
        formatInteger(out, format, value);
        break;
    case 's':
        if (format.wide) formatWideText(out, format, reinterpret_cast<const char16_t*>(value));
        else formatNarrowText(out, format, reinterpret_cast<const char*>(value));
        break;
    case 'S':
        // Capital S and C are wide unless h says otherwise, while lower-case s and c are narrow
        // unless l or w says otherwise.
        if (format.narrow) formatNarrowText(out, format, reinterpret_cast<const char*>(value));
        else formatWideText(out, format, reinterpret_cast<const char16_t*>(value));
        break;
    case 'c':
    case 'C': {
        bool wide = format.conversion == 'c' ? format.wide : !format.narrow;
        char bytes[4];
        size_t n = 1;
        if (wide) n = ansiOfUnit(static_cast<char16_t>(value), bytes);
        else bytes[0] = static_cast<char>(value);
        format.precision = -1;
        padded(out, format, bytes, n);
        break;
    }
    default:
        break;  // an unknown conversion produces nothing
    }
}

// ---- The message formatter ------------------------------------------------------------------------

// The caller's arguments: an array of DWORD_PTR, or a va_list read in order as inserts need them.
struct InsertArguments {
    // Either `array` or `list` is set, or neither when the caller passes no arguments; an insert
    // then fails with ERROR_INVALID_PARAMETER. The array carries no length, so the caller has to
    // supply as many values as the message uses.
    const DWORD_PTR* array;
    // Points to the caller's own va_list, so reading inserts advances it for the caller too.
    va_list* list;
    // A va_list can only be read forwards, so fetched values are kept for inserts that appear out
    // of order or more than once. Insert numbers end at 99 and '*' adds at most two more values,
    // which fits into 102 slots. Slots at or beyond `last` are uninitialised and must not be read.
    uint64_t fetched[102];
    // With a va_list this is the number of filled slots in `fetched`; with an array it is the
    // position after the last value used.
    int last;

    // Argument `number` (1-based; -1 the one after the last used) of a va_list.
    bool fromList(int number, bool is64, uint64_t* value) {
        if (number == -1) number = last + 1;
        if (number < 1 || number > 102) return false;
        // For "%3 %1" the first insert fetches values 1 to 3 and the second finds value 1 already
        // stored. The 64-bit read matters only where DWORD_PTR is smaller: there a 64-bit argument
        // takes up more than one slot's worth, and reading it with the wrong size would shift
        // everything after it.
        while (number > last) {
            fetched[last++] = (is64 && sizeof(DWORD_PTR) < 8) ? va_arg(*list, uint64_t)
                                                               : va_arg(*list, DWORD_PTR);
        }
        *value = fetched[number - 1];
        return true;
    }
};

class MessageFormatter {
public:
    // The width selects one of three modes. 0 keeps the line breaks of the source, 0xFF turns them
    // into spaces without a limit, shown by SIZE_MAX, and other values also wrap at that many
    // bytes. The formatter owns neither the buffer nor the arguments, so both must outlive run().
    MessageFormatter(char* buffer, size_t capacity, DWORD width, bool ignoreInserts,
                     InsertArguments* arguments)
        : out_{buffer, capacity, 0, false},
          width_(width == 0xFF ? SIZE_MAX : width),
          breaksAsSpaces_(width != 0),
          ignoreInserts_(ignoreInserts),
          arguments_(arguments) {}

    // Formats `source`; returns ERROR_SUCCESS or the error FormatMessageA reports.
    DWORD run(const char* source) {
        // One pass over the source writes straight into the output, with wrap() called after each
        // source character or escape. An object formats one message: neither the output position
        // nor the line state is reset at the start.
        for (const char* p = source; *p; ++p) {
            switch (*p) {
            case '\r':
                // CR LF, a lone CR and a lone LF each count as one line break.
                if (p[1] == '\n') ++p;
                breakOrSpace();
                break;
            case '\n':
                breakOrSpace();
                break;
            case ' ':
                blank();
                break;
            case '\t':
                // A tab right after a blank joins the run of blanks a line may break at.
                if (lastBlank_ != SIZE_MAX && lastBlank_ + 1 == out_.length) lastBlank_ = out_.length;
                out_.put('\t');
                break;
            case '%': {
                ++p;
                DWORD error = escape(p);
                // Leaving at once is also necessary for a '%' at the end of the text, where `p`
                // already stands on the terminator and the loop's increment would step past it.
                if (error != ERROR_SUCCESS) return error;
                if (stopped_) return finish();
                break;
            }
            default:
                out_.put(*p);
                break;
            }
            // wrap() changes the output in place and needs it complete, so overflow is checked
            // first. The second check is for the break itself, which can lengthen the text beyond
            // the capacity.
            if (out_.overflow) return ERROR_INSUFFICIENT_BUFFER;
            wrap();
            if (out_.overflow) return ERROR_INSUFFICIENT_BUFFER;
        }
        return finish();
    }

    // Bytes written so far, without a terminator. It has a value after a failed run too, so the
    // result of run() must be checked first.
    size_t length() const { return out_.length; }

private:
    DWORD finish() { return out_.overflow ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS; }

    void hardBreak(const char* text, size_t n) {
        out_.put(text, n);
        // The remembered blank is dropped together with the old line, otherwise a later wrap could
        // break inside a line that is already finished.
        lineStart_ = out_.length;
        lastBlank_ = SIZE_MAX;
    }

    void blank() {
        // Must be recorded before the character is written, because the current length is the
        // index the blank is about to get. Blanks that come from an inserted argument do not pass
        // through here and so are not remembered as break positions.
        lastBlank_ = out_.length;
        out_.put(' ');
    }

    void breakOrSpace() {
        if (breaksAsSpaces_) blank();
        else hardBreak("\r\n", 2);
    }

    // Handles the escape or insert whose first character `p` points at; leaves `p` on its last.
    DWORD escape(const char*& p) {
        char c = *p;
        // A '%' with nothing after it makes the whole message invalid.
        if (c == 0) return ERROR_INVALID_PARAMETER;
        // With a line width or 0xFF, %t does not give a tab but a line break like %n.
        if (c == 't' && !breaksAsSpaces_) {
            out_.put('\t');
        } else if (c == 'n' || c == 't') {
            hardBreak("\r\n", 2);
        } else if (c == 'r') {
            hardBreak("\r", 1);
        } else if (c == '0') {
            // %0 ends the message without a line break after it; the rest of the source is not
            // looked at.
            stopped_ = true;
        } else if (c >= '1' && c <= '9' && !ignoreInserts_) {
            int number = c - '0';
            // At most two digits belong to the number: %10 is insert ten, and %123 is insert
            // twelve followed by the character 3.
            if (p[1] >= '0' && p[1] <= '9') number = number * 10 + (*++p - '0');
            return insert(number, p);
        } else {
            // With inserts ignored the '%' is kept, so %1 and %% come out unchanged and can be
            // expanded by a second call. The escapes handled above, such as %n and %0, are still
            // carried out. Otherwise the '%' is dropped, which makes %% a percent sign and %! an
            // exclamation mark.
            if (ignoreInserts_) out_.put('%');
            out_.put(c);
        }
        return ERROR_SUCCESS;
    }

    // Insert `number`; `p` is on its last digit and is left on the last character consumed.
    DWORD insert(int number, const char*& p) {
        InsertFormat format;
        // An exclamation mark directly after the number always opens a format. "Hello %1!" is
        // therefore an error, because no closing mark follows; a message that wants the mark
        // itself writes %1%!.
        if (p[1] == '!') {
            const char* spec = p + 2;
            const char* close = ::strchr(spec, '!');
            if (!close || close - spec > 30) return ERROR_INVALID_PARAMETER;
            if (!parseInsertFormat(spec, static_cast<size_t>(close - spec), &format)) {
                return ERROR_INVALID_PARAMETER;
            }
            p = close;
        } else {
            format.conversion = 's';
        }
        // Three is the maximum: width, precision and the value itself.
        uint64_t values[3];
        size_t count = 0;
        int stars = (format.widthStar ? 1 : 0) + (format.precisionStar ? 1 : 0);
        if (arguments_ && arguments_->array) {
            // With an array the insert number names the first of the consecutive values the
            // format uses (a '*' width or precision, then the value).
            const DWORD_PTR* array = arguments_->array;
            // For %1!*.*s! and the array 6, 3, "Hello", the first value read is the width 6.
            // `last` becomes 1, and the loop then adds the precision 3 and the text, which prints
            // "Hel" after three blanks.
            values[count++] = array[number - 1];
            if (arguments_->last < number) arguments_->last = number;
            for (int i = 0; i < stars; ++i) values[count++] = array[arguments_->last++];
        } else if (arguments_ && arguments_->list) {
            uint64_t ignored;
            bool is64 = format.bits == 64;
            // Skipped arguments are fetched first at the normal slot size, so that the 64-bit size
            // applies to this insert's own value alone.
            if (number > 1 && !arguments_->fromList(number - 1, false, &ignored)) {
                return ERROR_INVALID_PARAMETER;
            }
            int next = number;
            for (int i = 0; i < stars; ++i) {
                if (!arguments_->fromList(next, false, &values[count++])) return ERROR_INVALID_PARAMETER;
                next = -1;
            }
            // A '*' makes Windows read the value from the argument after the width and precision
            // without counting it, so the next insert reads it again.
            if (next == -1) --arguments_->last;
            if (!arguments_->fromList(next, is64, &values[count++])) return ERROR_INVALID_PARAMETER;
        } else {
            return ERROR_INVALID_PARAMETER;
        }
        formatInsert(out_, format, values, count);
        return ERROR_SUCCESS;
    }

    // Breaks the current line once it has reached the width: at its last run of source blanks
    // (which the break replaces), else right where it ends.
    void wrap() {
        // With a width of 10, "hello world" is broken once "hello worl" has been written. The
        // blank at index 5 is replaced by CR LF, the tail "worl" moves to index 7, and the final
        // "d" joins the second line.
        if (width_ == SIZE_MAX || !breaksAsSpaces_ || out_.length - lineStart_ < width_) return;
        char* data = out_.data;
        size_t breakAt;
        size_t resume;
        if (lastBlank_ != SIZE_MAX) {
            breakAt = lastBlank_;
            resume = lastBlank_ + 1;
            // Walking back over the blanks before the remembered one removes the whole run, so the
            // finished line has no trailing blanks. The start of the line is the limit, which
            // keeps earlier lines untouched.
            while (breakAt > lineStart_ && (data[breakAt - 1] == ' ' || data[breakAt - 1] == '\t')) {
                --breakAt;
            }
        } else {
            // Without a blank to break at, nothing is moved: the break is appended and the line
            // keeps its full length.
            breakAt = resume = out_.length;
        }
        // The text after the break is kept whole. Since an insert is written in one step, its text
        // moves to the new line as a unit, even if it is longer than the width.
        size_t tail = out_.length - resume;
        size_t newLength = breakAt + 2 + tail;
        // The break adds two bytes but may replace just one blank or none, so the text can grow
        // and needs room before anything is moved.
        if (newLength > out_.capacity) {
            out_.overflow = true;
            return;
        }
        ::memmove(data + breakAt + 2, data + resume, tail);
        data[breakAt] = '\r';
        data[breakAt + 1] = '\n';
        out_.length = newLength;
        // Counting restarts after the break, so the moved tail already counts towards the new
        // line's width.
        lineStart_ = breakAt + 2;
        lastBlank_ = SIZE_MAX;
    }

    TextSink out_;
    size_t width_;
    bool breaksAsSpaces_;
    bool ignoreInserts_;
    InsertArguments* arguments_;
    // Output index at which the current line begins; the width is measured from here.
    size_t lineStart_ = 0;
    // Output index of the last source blank on the current line, or SIZE_MAX if there is none.
    size_t lastBlank_ = SIZE_MAX;
    bool stopped_ = false;
};

// ---- wsprintfA ----------------------------------------------------------------------------------

const size_t WsprintfLimit = 1024;  // bytes of output, terminator included

// One conversion of wsprintfA: [-][#][0][width][.precision][l|h|w|I|I32|I64]type. Returns false
// for an unknown type, which consumes no argument.
bool wsprintfConversion(TextSink& out, const char*& p, va_list& args) {
    bool left = false, alternate = false, zero = false;
    size_t width = 0, precision = 0;
    // The flags are recognised once each and in this order. `p` is advanced along the way, so for
    // an unknown type the flags and numbers before it are already consumed: "%5q" prints "q".
    if (*p == '-') { left = true; ++p; }
    if (*p == '#') { alternate = true; ++p; }
    if (*p == '0') { zero = true; ++p; }
    while (*p >= '0' && *p <= '9') {
        width = width * 10 + static_cast<size_t>(*p++ - '0');
        if (width > WsprintfLimit) width = WsprintfLimit;
    }
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            precision = precision * 10 + static_cast<size_t>(*p++ - '0');
            if (precision > WsprintfLimit) precision = WsprintfLimit;
        }
    }
    bool longModifier = false, shortModifier = false, wideModifier = false;
    int bits = 32;
    if (*p == 'l') { longModifier = true; ++p; }
    else if (*p == 'h') { shortModifier = true; ++p; }
    else if (*p == 'w') { wideModifier = true; ++p; }
    else if (*p == 'I') {
        if (p[1] == '6' && p[2] == '4') { bits = 64; p += 3; }
        else if (p[1] == '3' && p[2] == '2') { p += 3; }
        else { bits = static_cast<int>(sizeof(void*) * 8); ++p; }
    }
    // May be the terminator when the format ends inside a conversion. That counts as an unknown
    // type, `p` stays on it and the caller's loop ends.
    char type = *p;
    if (left) zero = false;
    switch (type) {
    case 'c':
    case 'C': {
        bool wide = type == 'c' ? longModifier : !shortModifier;
        int value = va_arg(args, int);
        char bytes[4];
        size_t n = 1;
        if (wide) n = ansiOfUnit(static_cast<char16_t>(value), bytes);
        else bytes[0] = static_cast<char>(value);
        // The character counts as one place, even when the code page needs several bytes for it.
        size_t fill = width > 1 ? width - 1 : 0;
        if (!left) out.repeat(' ', fill);
        out.put(bytes, n);
        if (left) out.repeat(' ', fill);
        break;
    }
    case 's':
    case 'S': {
        bool wide = type == 's' ? (longModifier || wideModifier) : !(shortModifier || wideModifier);
        if (type == 'S' && wideModifier) wide = true;
        // A precision of 0 means no limit here.
        if (wide) {
            const char16_t* text = va_arg(args, const char16_t*);
            if (!text) text = u"(null)";
            char converted[WsprintfLimit];
            size_t length = 0;
            for (const char16_t* unit = text; *unit && length < WsprintfLimit; ++unit) {
                char bytes[4];
                size_t n = ansiOfUnit(*unit, bytes);
                // The precision counts output bytes here, unlike in FormatMessageA, where it
                // counts source characters. Comparing before copying keeps a character of several
                // bytes from being cut in half.
                if ((precision && length + n > precision) || length + n > WsprintfLimit) break;
                ::memcpy(converted + length, bytes, n);
                length += n;
            }
            size_t fill = width > length ? width - length : 0;
            if (!left) out.repeat(' ', fill);
            out.put(converted, length);
            if (left) out.repeat(' ', fill);
        } else {
            const char* text = va_arg(args, const char*);
            if (!text) text = "(null)";
            size_t length = 0;
            while (text[length] && (!precision || length < precision) && length < WsprintfLimit) {
                ++length;
            }
            size_t fill = width > length ? width - length : 0;
            if (!left) out.repeat(' ', fill);
            out.put(text, length);
            if (left) out.repeat(' ', fill);
        }
        break;
    }
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'p': {
        // A pointer is printed in upper case with zeros up to its full size, 16 digits in a 64-bit
        // build, whatever width the format gives.
        if (type == 'p') {
            width = sizeof(void*) * 2;
            zero = true;
            bits = static_cast<int>(sizeof(void*) * 8);
        }
        int64_t value;
        if (bits == 64) value = va_arg(args, long long);
        else if (bits > 32) value = va_arg(args, intptr_t);
        else value = va_arg(args, int);
        // The argument was sign-extended to 64 bits when it was read, so the upper half has to be
        // masked off; otherwise %x with -1 would print sixteen f instead of eight.
        uint64_t magnitude = bits == 64 ? static_cast<uint64_t>(value)
                                        : static_cast<uint64_t>(value) & ((1ULL << bits) - 1);
        bool negative = false;
        if (type == 'd' || type == 'i') {
            int64_t signedValue = bits == 64 ? value : (bits == 32 ? static_cast<int32_t>(value) : value);
            if (signedValue < 0) {
                negative = true;
                // The most negative 64-bit value cannot be negated directly. Adding 1 first,
                // negating, and adding the 1 back as unsigned gives the right magnitude.
                magnitude = static_cast<uint64_t>(-(signedValue + 1)) + 1;
            }
        }
        char digits[24];
        size_t count = formatDigits(magnitude, (type == 'd' || type == 'i' || type == 'u') ? 10 : 16,
                                    type == 'X' || type == 'p', digits);
        // The sign counts as a digit for precision and zero padding; the 0x prefix does not.
        size_t length = count + (negative ? 1 : 0);
        // For -42 the digits and sign make a length of 3. Both %05d and %.5d then give a `shown`
        // of 5, so two zeros are added and the output is -0042. With %#06x and 0x2a the prefix
        // comes on top, giving the eight characters 0x00002a.
        size_t shown = precision > length ? precision : length;
        if (zero && width > shown) shown = width;
        size_t fill = width > shown ? width - shown : 0;
        if (!left) out.repeat(' ', fill);
        if (alternate && (type == 'x' || type == 'X')) {
            out.put('0');
            out.put(type == 'X' ? 'X' : 'x');
        }
        // The sign precedes the zeros, which is why it is written here and not as part of the
        // digits.
        if (negative) out.put('-');
        out.repeat('0', shown - length);
        out.put(digits, count);
        if (left) out.repeat(' ', fill);
        break;
    }
    default:
        return false;
    }
    ++p;
    return true;
}

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments) {
    bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
    if (allocate) {
        if (!buffer) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        *reinterpret_cast<char**>(buffer) = nullptr;
    }
    // Checked after the caller's pointer has been cleared in the allocating case, so the caller
    // finds null there and not a stale address.
    if (size >= MaxDestination) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }

    // Stays null when the text comes from the caller, so that the later free calls have nothing to
    // release and the caller's string is left alone.
    char* loaded = nullptr;
    const char* text;
    // A string source takes precedence: the module and system flags are not looked at when this
    // one is set.
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        text = static_cast<const char*>(source);
        if (!text) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    } else {
        DWORD error = loadMessage(flags, source, messageId, languageId, &loaded);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return 0;
        }
        text = loaded;
    }

    // Formatting goes to a separate area because the length is known only at the end. This is what
    // keeps the caller's buffer unchanged when the message is invalid or too long.
    char* scratch = static_cast<char*>(::malloc(MaxFormatted + 1));
    if (!scratch) {
        ::free(loaded);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    InsertArguments insertArguments;
    insertArguments.array = nullptr;
    insertArguments.list = nullptr;
    insertArguments.last = 0;
    // Without arguments both pointers stay null, and a message with inserts fails unless inserts
    // are ignored.
    if (arguments) {
        if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
            // With this flag the parameter is not a va_list at all but the address of an array of
            // DWORD_PTR values.
            insertArguments.array = reinterpret_cast<const DWORD_PTR*>(arguments);
        } else {
            insertArguments.list = arguments;
        }
    }
    MessageFormatter formatter(scratch, MaxFormatted, flags & FORMAT_MESSAGE_MAX_WIDTH_MASK,
                               (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0, &insertArguments);
    DWORD error = formatter.run(text);
    ::free(loaded);
    // The result lives in the scratch area and does not refer to the loaded text, which has
    // therefore been released already.
    size_t length = formatter.length();
    DWORD result = 0;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
    } else if (length == 0) {
        // An empty result returns 0, which callers read as failure, so a specific error tells it
        // apart from the others.
        SetLastError(ERROR_NO_WORK_DONE);
    } else if (allocate) {
        // When allocating, `size` is a minimum: a text of 20 bytes with size 0 gets 21 bytes, and
        // with size 100 it gets 100. The zeroed memory supplies the terminator, since only the
        // text itself is copied. The block passes to the caller, who releases it with LocalFree.
        size_t bytes = length + 1 > size ? length + 1 : size;
        char* block = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, bytes));
        if (!block) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        } else {
            ::memcpy(block, scratch, length);
            *reinterpret_cast<char**>(buffer) = block;
            result = static_cast<DWORD>(length);
        }
    } else if (length + 1 > size) {
        // The size is tested before the pointer, so a null buffer with size 0 reports a buffer
        // that is too small.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        ::memcpy(buffer, scratch, length);
        buffer[length] = 0;
        // The count leaves out the terminator.
        result = static_cast<DWORD>(length);
    }
    ::free(scratch);
    return result;
}

int wsprintfA(LPSTR out, LPCSTR format, ...) {
    if (!out || !format) return 0;
    va_list args;
    va_start(args, format);
    // One byte is held back for the terminator. The function is not told how large `out` is, so
    // the caller has to provide 1024 bytes unless it knows the result is shorter.
    TextSink sink = {out, WsprintfLimit - 1, 0, false};
    const char* p = format;
    // Output stops quietly at the limit and the rest of the format is ignored; the overflow flag
    // is not needed here.
    while (*p && sink.length < sink.capacity) {
        if (*p != '%') {
            sink.put(*p++);
            continue;
        }
        ++p;
        if (*p == '%') {
            sink.put(*p++);
            continue;
        }
        // An unknown type leaves its character to be copied as text.
        wsprintfConversion(sink, p, args);
    }
    va_end(args);
    out[sink.length] = 0;
    // Like Windows, a result that fills the whole 1024-byte buffer is reported as 1024.
    return sink.length >= sink.capacity ? static_cast<int>(WsprintfLimit) : static_cast<int>(sink.length);
}

// Accepts a null pointer and returns 0 for it, where strlen itself would have undefined behaviour.
int lstrlenA(LPCSTR text) {
    return text ? static_cast<int>(::strlen(text)) : 0;
}

}  // namespace win32
}  // namespace quorin
