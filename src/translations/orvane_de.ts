<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Orvane</source>
        <translation>Über Orvane</translation>
    </message>
    <message>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <source>Version : %1</source>
        <translation>Version : %1</translation>
    </message>
    <message>
        <source>Build : %1</source>
        <translation>Build : %1</translation>
    </message>
    <message>
        <source>Keyprint</source>
        <translation>Schlüsselabdruck</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>BoardTab</name>
    <message>
        <source>Your line</source>
        <translation>Ihre Zeile</translation>
    </message>
    <message>
        <source>Board</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>Local Board</source>
        <translation>Lokales Board</translation>
    </message>
</context>
<context>
    <name>BoardWindow</name>
    <message>
        <source>Transparent</source>
        <translation>Durchscheinend</translation>
    </message>
    <message>
        <source>Orvane - User Board</source>
        <translation>Orvane - Benutzer-Board</translation>
    </message>
    <message>
        <source>Subject : </source>
        <translation>Thema : </translation>
    </message>
    <message>
        <source>Board</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>Active users</source>
        <translation>Aktive Benutzer</translation>
    </message>
    <message>
        <source>Your line</source>
        <translation>Ihre Zeile</translation>
    </message>
    <message>
        <source>Status :</source>
        <translation>Status :</translation>
    </message>
    <message>
        <source>Orvane - %1&apos;s Board</source>
        <translation>Orvane - Board von %1</translation>
    </message>
</context>
<context>
    <name>ChatClientWindow</name>
    <message>
        <source>Save chat ...</source>
        <translation>Chat speichern ...</translation>
    </message>
    <message>
        <source>Orvane - Chat Client</source>
        <translation>Orvane - Chat</translation>
    </message>
    <message>
        <source>Conversation</source>
        <translation>Gespräch</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Orvane - Chat ( %1 )</source>
        <translation>Orvane - Chat ( %1 )</translation>
    </message>
</context>
<context>
    <name>ChatHostWindow</name>
    <message>
        <source>Save Chat ...</source>
        <translation>Chat speichern ...</translation>
    </message>
    <message>
        <source>Orvane - Chat</source>
        <translation>Orvane - Chat</translation>
    </message>
    <message>
        <source>Conversation</source>
        <translation>Gespräch</translation>
    </message>
    <message>
        <source>Callers</source>
        <translation>Anrufer</translation>
    </message>
    <message>
        <source>To All Users</source>
        <translation>An alle Benutzer</translation>
    </message>
    <message>
        <source>Selected User</source>
        <translation>Gewählter Benutzer</translation>
    </message>
    <message>
        <source>Message To : </source>
        <translation>Nachricht an : </translation>
    </message>
</context>
<context>
    <name>ChatInput</name>
    <message>
        <source>[ Enter ] to send, [ Shift + Enter ] for a new line</source>
        <translation>[ Eingabe ] sendet, [ Umschalt + Eingabe ] beginnt eine neue Zeile</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Nachricht</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
</context>
<context>
    <name>ChatTranscript</name>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Alles auswählen</translation>
    </message>
</context>
<context>
    <name>DesktopNotifier</name>
    <message numerus="yes">
        <source>%n new</source>
        <translation>
            <numerusform>%n neu</numerusform>
            <numerusform>%n neue</numerusform>
        </translation>
    </message>
    <message>
        <source>Show Orvane</source>
        <translation>Orvane zeigen</translation>
    </message>
</context>
<context>
    <name>DownloadsTab</name>
    <message>
        <source>Auto-Clean Completed</source>
        <translation>Fertige automatisch entfernen</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priorität</translation>
    </message>
    <message>
        <source>Highest</source>
        <translation>Höchste</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>Lowest</source>
        <translation>Niedrigste</translation>
    </message>
    <message>
        <source>Clean</source>
        <translation>Aufräumen</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Ausführen</translation>
    </message>
    <message>
        <source>Open My Downloads Folder</source>
        <translation>Meinen Download-Ordner öffnen</translation>
    </message>
</context>
<context>
    <name>EventNotifications</name>
    <message>
        <source>Express message from %1</source>
        <translation>Express-Nachricht von %1</translation>
    </message>
    <message>
        <source>Chat call from %1</source>
        <translation>Chat-Anruf von %1</translation>
    </message>
    <message>
        <source>%1 calls you to chat</source>
        <translation>%1 ruft Sie zum Chat</translation>
    </message>
    <message>
        <source>Your Local Board</source>
        <translation>Ihr lokales Board</translation>
    </message>
    <message>
        <source>Download completed</source>
        <translation>Download fertig</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Download fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1&apos;s Board</source>
        <translation>Board von %1</translation>
    </message>
</context>
<context>
    <name>ExplorerTab</name>
    <message>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source> eXplorer.</source>
        <translation> eXplorer.</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Download/eXplore/run</source>
        <translation>Herunterladen/eXplorieren/ausführen</translation>
    </message>
    <message>
        <source>Download folder</source>
        <translation>Ordner herunterladen</translation>
    </message>
</context>
<context>
    <name>ExpressMessageWindow</name>
    <message>
        <source>Reply</source>
        <translation>Antworten</translation>
    </message>
    <message>
        <source>Orvane - Express Message  at </source>
        <translation>Orvane - Express-Nachricht  um </translation>
    </message>
    <message>
        <source>Message from : </source>
        <translation>Nachricht von : </translation>
    </message>
    <message>
        <source>Send an express message to %1</source>
        <translation>Eine Express-Nachricht an %1 senden</translation>
    </message>
</context>
<context>
    <name>HelpWindow</name>
    <message>
        <source>Orvane - Help</source>
        <translation>Orvane - Hilfe</translation>
    </message>
    <message>
        <source>User guide</source>
        <translation>Benutzerhandbuch</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
</context>
<context>
    <name>LogPanel</name>
    <message>
        <source>Save Log</source>
        <translation>Protokoll speichern</translation>
    </message>
    <message>
        <source>Hide Log</source>
        <translation>Protokoll ausblenden</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Clear Log</source>
        <translation>Protokoll leeren</translation>
    </message>
    <message>
        <source>Settings ...</source>
        <translation>Einstellungen ...</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Pages</source>
        <translation>Seiten</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suche</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>Uploads</source>
        <translation>Uploads</translation>
    </message>
    <message>
        <source>eXplorer</source>
        <translation>eXplorer</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Start ...</source>
        <translation>Start ...</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>Save Log To File</source>
        <translation>Protokoll in Datei speichern</translation>
    </message>
    <message>
        <source>Open My Downloads Folder</source>
        <translation>Meinen Download-Ordner öffnen</translation>
    </message>
    <message>
        <source>Open saved Log ...</source>
        <translation>Gespeichertes Protokoll öffnen ...</translation>
    </message>
    <message>
        <source>Open saved Chat ...</source>
        <translation>Gespeicherten Chat öffnen ...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>Hide Log</source>
        <translation>Protokoll ausblenden</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Help ...</source>
        <translation>Hilfe ...</translation>
    </message>
    <message>
        <source>Quick Start ...</source>
        <translation>Schnellstart ...</translation>
    </message>
    <message>
        <source>Orvane Home-Page ...</source>
        <translation>Orvane-Homepage ...</translation>
    </message>
    <message>
        <source>Subscribe to Mailing-List ...</source>
        <translation>Mailingliste abonnieren ...</translation>
    </message>
    <message>
        <source>Frequency Asked Questions ...</source>
        <translation>Häufige Fragen ...</translation>
    </message>
    <message>
        <source>Orvane Forum ...</source>
        <translation>Orvane-Forum ...</translation>
    </message>
    <message>
        <source>About Orvane ...</source>
        <translation>Über Orvane ...</translation>
    </message>
    <message>
        <source>Shows your how users see your status icon</source>
        <translation>Zeigt, wie andere Ihr Statussymbol sehen</translation>
    </message>
    <message>
        <source>Your status icon</source>
        <translation>Ihr Statussymbol</translation>
    </message>
    <message>
        <source>Away</source>
        <translation>Abwesend</translation>
    </message>
    <message>
        <source>Status for users, if checked user who call you to chat will have a message that you are AWAY...</source>
        <translation>Status für andere: wenn angekreuzt, erfahren Anrufer, dass Sie ABWESEND sind ...</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>Settings ...</source>
        <translation>Einstellungen ...</translation>
    </message>
    <message>
        <source>About ...</source>
        <translation>Über ...</translation>
    </message>
    <message>
        <source>Exit Orvane</source>
        <translation>Orvane beenden</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Zeigen</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Protokoll zeigen</translation>
    </message>
    <message>
        <source>%1 On Line.</source>
        <translation>%1 ist online.</translation>
    </message>
</context>
<context>
    <name>QuickStartDialog</name>
    <message>
        <source>Orvane - Quick Start</source>
        <translation>Orvane - Schnellstart</translation>
    </message>
    <message>
        <source>1 - Select : View --&gt; Settings... --&gt; Local info : </source>
        <translation>1 - Wählen Sie : Ansicht --&gt; Einstellungen... --&gt; Lokale Angaben : </translation>
    </message>
    <message>
        <source>- Enter a Nikname</source>
        <translation>- Geben Sie einen Spitznamen ein</translation>
    </message>
    <message>
        <source>- Browse a folder to share</source>
        <translation>- Wählen Sie einen Ordner zum Teilen</translation>
    </message>
    <message>
        <source>- Save and exit settings.</source>
        <translation>- Speichern und die Einstellungen schließen.</translation>
    </message>
    <message>
        <source>2 - Click Start button ...</source>
        <translation>2 - Klicken Sie auf Start ...</translation>
    </message>
    <message>
        <source>3 - In &quot;Users List&quot; : Right-click a user for actions or double-click a user to eXplore his shared folder</source>
        <translation>3 - In der &quot;Benutzerliste&quot; : Rechtsklick auf einen Benutzer für Aktionen, Doppelklick, um seinen geteilten Ordner zu eXplorieren</translation>
    </message>
    <message>
        <source>Note : if you have a Fire-Wall enabled, users will not be able to see your shared folder or call you to chat.For more info, please see help</source>
        <translation>Hinweis : Mit einer aktiven Firewall können andere Ihren geteilten Ordner nicht sehen und Sie nicht zum Chat rufen. Mehr dazu in der Hilfe</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ReportModel</name>
    <message>
        <source>File/Folder Name</source>
        <translation>Datei-/Ordnername</translation>
    </message>
    <message>
        <source>  Size</source>
        <translation>  Größe</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source> User</source>
        <translation> Benutzer</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Size  </source>
        <translation>Größe  </translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Tempo</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source> %</source>
        <translation> %</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priorität</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Local file name</source>
        <translation>Lokaler Dateiname</translation>
    </message>
    <message>
        <source>Active users</source>
        <translation>Aktive Benutzer</translation>
    </message>
</context>
<context>
    <name>SaveTextDialog</name>
    <message>
        <source>All files ( *.* )</source>
        <translation>Alle Dateien ( *.* )</translation>
    </message>
</context>
<context>
    <name>SearchTab</name>
    <message>
        <source>Search</source>
        <translation>Suche</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Type a key-word or an extension...</source>
        <translation>Ein Stichwort oder eine Endung eingeben ...</translation>
    </message>
    <message>
        <source>Search for</source>
        <translation>Suchen nach</translation>
    </message>
    <message>
        <source>Search results</source>
        <translation>Suchergebnisse</translation>
    </message>
    <message>
        <source>Save list to file</source>
        <translation>Liste in Datei speichern</translation>
    </message>
    <message>
        <source>Clear list</source>
        <translation>Liste leeren</translation>
    </message>
    <message>
        <source>Settings ...</source>
        <translation>Einstellungen ...</translation>
    </message>
    <message>
        <source>All files ( *.* )</source>
        <translation>Alle Dateien ( *.* )</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Orvane - Settings</source>
        <translation>Orvane - Einstellungen</translation>
    </message>
    <message>
        <source>Settings pages</source>
        <translation>Einstellungsseiten</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Local info</source>
        <translation>Lokale Angaben</translation>
    </message>
    <message>
        <source>User - info</source>
        <translation>Benutzer - Info</translation>
    </message>
    <message>
        <source>Private Access</source>
        <translation>Privater Zugang</translation>
    </message>
    <message>
        <source>Local Board</source>
        <translation>Lokales Board</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save &amp;&amp; Exit</source>
        <translation>Speichern &amp;&amp; Schließen</translation>
    </message>
    <message>
        <source>Choose a folder</source>
        <translation>Einen Ordner wählen</translation>
    </message>
    <message>
        <source>Minimize on exit</source>
        <translation>Beim Schließen minimieren</translation>
    </message>
    <message>
        <source>Auto save log on exit</source>
        <translation>Protokoll beim Beenden speichern</translation>
    </message>
    <message>
        <source>if checked, log will be saved in orvane directory (Log.txt) </source>
        <translation>wenn angekreuzt, wird das Protokoll im Orvane-Ordner gespeichert (Log.txt) </translation>
    </message>
    <message>
        <source>Auto save Chat </source>
        <translation>Chats automatisch speichern </translation>
    </message>
    <message>
        <source>if checked, chat will be saved in orvane directory (Chat.txt) </source>
        <translation>wenn angekreuzt, werden Chats im Orvane-Ordner gespeichert (Chat.txt) </translation>
    </message>
    <message>
        <source>No access for users enabling Fire-Wall (Red icon)</source>
        <translation>Kein Zugang für Benutzer mit Firewall (rotes Symbol)</translation>
    </message>
    <message>
        <source>Show incoming user board-subject in log</source>
        <translation>Board-Thema ankommender Benutzer im Protokoll zeigen</translation>
    </message>
    <message>
        <source>Desktop notifications while Orvane is in the background</source>
        <translation>Desktop-Benachrichtigungen, wenn Orvane im Hintergrund ist</translation>
    </message>
    <message>
        <source>Messages, chat calls, board lines and finished downloads, told by the desktop</source>
        <translation>Nachrichten, Chat-Anrufe, Board-Zeilen und fertige Downloads, vom Desktop gemeldet</translation>
    </message>
    <message>
        <source>Max uploads</source>
        <translation>Höchstens Uploads</translation>
    </message>
    <message>
        <source>encrypted where the peer can, plain text with older programs</source>
        <translation>verschlüsselt, wo die Gegenseite kann, Klartext mit älteren Programmen</translation>
    </message>
    <message>
        <source>encrypted only; older programs are seen but not spoken to</source>
        <translation>nur verschlüsselt; ältere Programme werden gesehen, aber nicht angesprochen</translation>
    </message>
    <message>
        <source>plain text only, as older programs speak</source>
        <translation>nur Klartext, wie ältere Programme sprechen</translation>
    </message>
    <message>
        <source>Takes effect for new connections as soon as it is saved; the secure port (%1) opens or closes at the next Start</source>
        <translation>Gilt für neue Verbindungen, sobald gespeichert; der sichere Port (%1) öffnet oder schließt beim nächsten Start</translation>
    </message>
    <message>
        <source>Encryption</source>
        <translation>Verschlüsselung</translation>
    </message>
    <message>
        <source>This copy&apos;s key as other copies pin it: read it to a peer, who sees it in your info card</source>
        <translation>Der Schlüssel dieser Kopie, wie andere Kopien ihn festhalten: lesen Sie ihn einem Gegenüber vor, der ihn in Ihrer Info-Karte sieht</translation>
    </message>
    <message>
        <source>Keyprint</source>
        <translation>Schlüsselabdruck</translation>
    </message>
    <message>
        <source>As the desktop</source>
        <translation>Wie der Desktop</translation>
    </message>
    <message>
        <source>Takes effect at the next start</source>
        <translation>Gilt ab dem nächsten Start</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Enter your nikname here ( Max 20 chars )</source>
        <translation>Geben Sie hier Ihren Spitznamen ein ( höchstens 20 Zeichen )</translation>
    </message>
    <message>
        <source>( 2 - 20 characters )</source>
        <translation>( 2 - 20 Zeichen )</translation>
    </message>
    <message>
        <source>Nickname :</source>
        <translation>Spitzname :</translation>
    </message>
    <message>
        <source>Choose %1</source>
        <translation>%1 wählen</translation>
    </message>
    <message>
        <source>Shared folder :</source>
        <translation>Geteilter Ordner :</translation>
    </message>
    <message>
        <source>Downloads folder :</source>
        <translation>Download-Ordner :</translation>
    </message>
    <message>
        <source>Message ( in users list, on mouse move )</source>
        <translation>Nachricht ( in der Benutzerliste, unter der Maus )</translation>
    </message>
    <message>
        <source>Name :</source>
        <translation>Name :</translation>
    </message>
    <message>
        <source>Country :</source>
        <translation>Land :</translation>
    </message>
    <message>
        <source>Languages :</source>
        <translation>Sprachen :</translation>
    </message>
    <message>
        <source>E-mail :</source>
        <translation>E-Mail :</translation>
    </message>
    <message>
        <source>Home-page :</source>
        <translation>Homepage :</translation>
    </message>
    <message>
        <source>Interests :</source>
        <translation>Interessen :</translation>
    </message>
    <message>
        <source>Here you can set a private folder to share only with users who you want, by giving them the password for access . ( you can change password whenever you want )</source>
        <translation>Hier können Sie einen privaten Ordner nur mit Benutzern Ihrer Wahl teilen, indem Sie ihnen das Passwort geben. ( Sie können das Passwort jederzeit ändern )</translation>
    </message>
    <message>
        <source>Private folder :</source>
        <translation>Privater Ordner :</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Zeigen</translation>
    </message>
    <message>
        <source>Show the password</source>
        <translation>Das Passwort zeigen</translation>
    </message>
    <message>
        <source>Password :</source>
        <translation>Passwort :</translation>
    </message>
    <message>
        <source>Case sensitive  ( 4-40 Chars )</source>
        <translation>Groß-/Kleinschreibung zählt  ( 4-40 Zeichen )</translation>
    </message>
    <message>
        <source>Since there is no server intermediate , you share your private files 100% securely, ONLY the user with the right password can access and see what files you share.</source>
        <translation>Da kein Server dazwischen steht, teilen Sie Ihre privaten Dateien sicher: NUR wer das richtige Passwort hat, kann sehen, welche Dateien Sie teilen.</translation>
    </message>
    <message>
        <source>Local Board is a Chat-Room that you can set the subject.</source>
        <translation>Das lokale Board ist ein Chatraum, dessen Thema Sie bestimmen.</translation>
    </message>
    <message>
        <source>Enable Local Board</source>
        <translation>Lokales Board einschalten</translation>
    </message>
    <message>
        <source>Subject :</source>
        <translation>Thema :</translation>
    </message>
    <message>
        <source>Max connections to local board</source>
        <translation>Höchstens Verbindungen zum lokalen Board</translation>
    </message>
    <message>
        <source>Ask the router to open ports</source>
        <translation>Den Router bitten, die Ports zu öffnen</translation>
    </message>
    <message>
        <source>Behind a home router, Start asks it (UPnP or NAT-PMP) to forward this program&apos;s ports, so that everyone can reach you; the log says how it went</source>
        <translation>Hinter einem Heimrouter bittet Start ihn (UPnP oder NAT-PMP), die Ports dieses Programms weiterzuleiten, damit alle Sie erreichen; das Protokoll sagt, wie es ging</translation>
    </message>
    <message>
        <source>no cap</source>
        <translation>unbegrenzt</translation>
    </message>
    <message>
        <source>Further downloads wait as &quot;Queued&quot; and start, highest priority first, as others end</source>
        <translation>Weitere Downloads warten als &quot;Queued&quot; und starten, höchste Priorität zuerst, sobald andere enden</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keine</translation>
    </message>
    <message>
        <source> KiB/s</source>
        <translation> KiB/s</translation>
    </message>
    <message>
        <source>Shared by all downloads; takes effect for running ones as soon as it is saved</source>
        <translation>Von allen Downloads geteilt; gilt auch für laufende, sobald sie gespeichert ist</translation>
    </message>
    <message>
        <source>Shared by all uploads; takes effect for running ones as soon as it is saved</source>
        <translation>Von allen Uploads geteilt; gilt auch für laufende, sobald sie gespeichert ist</translation>
    </message>
    <message>
        <source>Downloads at once</source>
        <translation>Downloads gleichzeitig</translation>
    </message>
    <message>
        <source>Download limit</source>
        <translation>Download-Grenze</translation>
    </message>
    <message>
        <source>Upload limit</source>
        <translation>Upload-Grenze</translation>
    </message>
</context>
<context>
    <name>UploadsTab</name>
    <message>
        <source>Auto-Clean Completed</source>
        <translation>Fertige automatisch entfernen</translation>
    </message>
    <message>
        <source>Uploads</source>
        <translation>Uploads</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priorität</translation>
    </message>
    <message>
        <source>Clean</source>
        <translation>Aufräumen</translation>
    </message>
</context>
<context>
    <name>UserInfoWindow</name>
    <message>
        <source>User Nick-Name</source>
        <translation>Spitzname</translation>
    </message>
    <message>
        <source>Orvane - User-info ...</source>
        <translation>Orvane - Benutzer-Info ...</translation>
    </message>
    <message>
        <source>Name : </source>
        <translation>Name : </translation>
    </message>
    <message>
        <source>E-mail :</source>
        <translation>E-Mail :</translation>
    </message>
    <message>
        <source>Country : </source>
        <translation>Land : </translation>
    </message>
    <message>
        <source>Interests : </source>
        <translation>Interessen : </translation>
    </message>
    <message>
        <source>Languages : </source>
        <translation>Sprachen : </translation>
    </message>
    <message>
        <source>Home-page : </source>
        <translation>Homepage : </translation>
    </message>
    <message>
        <source>Keyprint : </source>
        <translation>Schlüsselabdruck : </translation>
    </message>
    <message>
        <source>first seen on %1</source>
        <translation>zuerst gesehen am %1</translation>
    </message>
    <message>
        <source>KEY CHANGED: compare it, then &quot;Trust new key&quot;</source>
        <translation>SCHLÜSSEL GEÄNDERT: vergleichen Sie ihn, dann &quot;Neuem Schlüssel vertrauen&quot;</translation>
    </message>
    <message>
        <source>New key  : </source>
        <translation>Neuer Schlüssel  : </translation>
    </message>
    <message>
        <source>plain connection</source>
        <translation>unverschlüsselte Verbindung</translation>
    </message>
    <message>
        <source> - info.</source>
        <translation> - Info.</translation>
    </message>
</context>
<context>
    <name>UserPrompts</name>
    <message>
        <source>Please, select a folder to share</source>
        <translation>Bitte wählen Sie einen Ordner zum Teilen</translation>
    </message>
    <message>
        <source>select a folder for downloads</source>
        <translation>einen Ordner für Downloads wählen</translation>
    </message>
    <message>
        <source>select a private folder to share</source>
        <translation>einen privaten Ordner zum Teilen wählen</translation>
    </message>
    <message>
        <source>Please, close Orvane and restart it,<byte value="xd"/>
so that users already in list can access your board</source>
        <translation>Bitte beenden Sie Orvane und starten Sie es neu,
damit Benutzer, die schon in der Liste stehen, Ihr Board erreichen</translation>
    </message>
    <message>
        <source>Nikname ,must have at least 2 characters</source>
        <translation>Der Spitzname braucht mindestens 2 Zeichen</translation>
    </message>
    <message>
        <source>Private folder password, must have at least 4 characters</source>
        <translation>Das Passwort des privaten Ordners braucht mindestens 4 Zeichen</translation>
    </message>
    <message>
        <source> Private access </source>
        <translation> Privater Zugang </translation>
    </message>
    <message>
        <source> Express-Message </source>
        <translation> Express-Nachricht </translation>
    </message>
</context>
<context>
    <name>UsersMenu</name>
    <message>
        <source>eXplore : [ %1 ] folder</source>
        <translation>Ordner von [ %1 ] eXplorieren</translation>
    </message>
    <message>
        <source>eXplore [ %1 ] private folder</source>
        <translation>Privaten Ordner von [ %1 ] eXplorieren</translation>
    </message>
    <message>
        <source>Chat with [ %1 ]</source>
        <translation>Mit [ %1 ] chatten</translation>
    </message>
    <message>
        <source>[ %1 ] info</source>
        <translation>[ %1 ] Info</translation>
    </message>
    <message>
        <source>Express-Message to [ %1 ]</source>
        <translation>Express-Nachricht an [ %1 ]</translation>
    </message>
    <message>
        <source>Enter : [ %1 ] Board ...</source>
        <translation>Board von [ %1 ] betreten ...</translation>
    </message>
    <message>
        <source>Close local board</source>
        <translation>Lokales Board schließen</translation>
    </message>
    <message>
        <source>Settings ...</source>
        <translation>Einstellungen ...</translation>
    </message>
    <message>
        <source>Open My Downloads Folder</source>
        <translation>Meinen Download-Ordner öffnen</translation>
    </message>
    <message>
        <source>eXplore</source>
        <translation>eXplorieren</translation>
    </message>
    <message>
        <source>private</source>
        <translation>privat</translation>
    </message>
    <message>
        <source>Enter</source>
        <translation>Betreten</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Express-Message</source>
        <translation>Express-Nachricht</translation>
    </message>
    <message>
        <source>Add to my favorite users</source>
        <translation>Zu meinen Lieblingsbenutzern</translation>
    </message>
    <message>
        <source>Remove from my favorite users</source>
        <translation>Aus meinen Lieblingsbenutzern entfernen</translation>
    </message>
    <message>
        <source>Add to my NetWork</source>
        <translation>In mein NetWork aufnehmen</translation>
    </message>
    <message>
        <source>Remove from my NetWork</source>
        <translation>Aus meinem NetWork entfernen</translation>
    </message>
    <message>
        <source>Trust new key</source>
        <translation>Neuem Schlüssel vertrauen</translation>
    </message>
</context>
<context>
    <name>UsersPanel</name>
    <message>
        <source>Users List</source>
        <translation>Benutzerliste</translation>
    </message>
</context>
<context>
    <name>WindowAlpha</name>
    <message>
        <source>Transparent</source>
        <translation>Durchscheinend</translation>
    </message>
</context>
</TS>
