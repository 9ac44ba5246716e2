<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>EncryptionTexts</name>
    <message>
        <location filename="../forms/EncryptionTexts.cpp" line="+12"/>
        <source>Encrypted (kernel)</source>
        <translation>Verschlüsselt (Kernel)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Encrypted (gocryptfs)</source>
        <translation>Verschlüsselt (gocryptfs)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Encrypted (%1)</source>
        <translation>Verschlüsselt (%1)</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>the kernel&apos;s own encryption</source>
        <translation>der Verschlüsselung des Kernels</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>gocryptfs</source>
        <translation>gocryptfs</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Quillmere will encrypt %1 with %2.</source>
        <translation>Quillmere verschlüsselt %1 mit %2.</translation>
    </message>
    <message numerus="yes">
        <location line="+1"/>
        <source>Its %n files and folders (%1) are copied into a new encrypted folder, checked, and put in its place; this takes about as long as copying them. Cancel leaves the folder as it is.</source>
        <translation>
            <numerusform>Sein %n Eintrag (%1) wird in einen neuen verschlüsselten Ordner kopiert, geprüft und an seine Stelle gesetzt; das dauert etwa so lange wie ein Kopieren. Abbrechen lässt den Ordner, wie er ist.</numerusform>
            <numerusform>Seine %n Dateien und Ordner (%1) werden in einen neuen verschlüsselten Ordner kopiert, geprüft und an seine Stelle gesetzt; das dauert etwa so lange wie ein Kopieren. Abbrechen lässt den Ordner, wie er ist.</numerusform>
        </translation>
    </message>
    <message>
        <location line="+6"/>
        <source>The old unencrypted copy is deleted afterwards, but its data may stay readable on the disk for a while, on an SSD above all. A folder you mean to keep private is best encrypted while it is still empty.</source>
        <translation>Die alte unverschlüsselte Kopie wird danach gelöscht, ihre Daten können aber noch eine Weile auf dem Datenträger lesbar bleiben, vor allem auf einer SSD. Einen Ordner, der privat bleiben soll, verschlüsseln Sie am besten, solange er noch leer ist.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Once encrypted, the folder is locked whenever it is hidden and needs your encryption passphrase to be shown again.</source>
        <translation>Verschlüsselt wird der Ordner bei jedem Verstecken gesperrt und braucht Ihre Verschlüsselungs-Passphrase, um wieder angezeigt zu werden.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Very weak</source>
        <translation>Sehr schwach</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Weak</source>
        <translation>Schwach</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Fair</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Strong</source>
        <translation>Stark</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Very strong</source>
        <translation>Sehr stark</translation>
    </message>
</context>
<context>
    <name>NewPassphrase</name>
    <message>
        <location filename="../forms/NewPassphrase.cpp" line="+24"/>
        <source>Type a passphrase.</source>
        <translation>Geben Sie eine Passphrase ein.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The two passphrases differ. Type the same one twice.</source>
        <translation>Die beiden Passphrasen unterscheiden sich. Geben Sie zweimal dieselbe ein.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>This is the password that opens Quillmere. Choose another passphrase: the password is kept in a form that is quick to guess, and must not give away your encrypted folders.</source>
        <translation>Das ist das Passwort, das Quillmere öffnet. Wählen Sie eine andere Passphrase: Das Passwort ist in einer Form gespeichert, die schnell zu erraten ist, und darf Ihre verschlüsselten Ordner nicht preisgeben.</translation>
    </message>
</context>
<context>
    <name>PassphraseDialogs</name>
    <message>
        <location filename="../forms/PassphraseDialogs.cpp" line="+33"/>
        <source>Problem</source>
        <translation>Problem</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../platform/Dialogs.cpp" line="+55"/>
        <source>Hide All</source>
        <translation>Alle verstecken</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Skip Busy Folders</source>
        <translation>Belegte Ordner überspringen</translation>
    </message>
</context>
<context>
    <name>quillmere::FolderListView</name>
    <message>
        <location filename="../forms/FolderListView.cpp" line="+52"/>
        <source>Folders Status</source>
        <translation>Ordnerstatus</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Private Folders List</source>
        <translation>Liste der privaten Ordner</translation>
    </message>
    <message>
        <location line="+129"/>
        <source>Hidden</source>
        <translation>Versteckt</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Visible</source>
        <translation>Sichtbar</translation>
    </message>
</context>
<context>
    <name>quillmere::HelpWindow</name>
    <message>
        <location filename="../forms/HelpWindow.cpp" line="+13"/>
        <source>Quillmere Help</source>
        <translation>Quillmere-Hilfe</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Help page</source>
        <translation>Hilfeseite</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>How to use Quillmere</source>
        <translation>So verwenden Sie Quillmere</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>The help page %1 cannot be read.</source>
        <translation>Die Hilfeseite %1 kann nicht gelesen werden.</translation>
    </message>
</context>
<context>
    <name>quillmere::TAskPassphraseDialog</name>
    <message>
        <location filename="../forms/PassphraseDialogs.cpp" line="+131"/>
        <source>Encryption Passphrase</source>
        <translation>Verschlüsselungs-Passphrase</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>&amp;Recovery key:</source>
        <translation>&amp;Wiederherstellungsschlüssel:</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>&amp;Passphrase:</source>
        <translation>&amp;Passphrase:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Recovery key</source>
        <translation>Wiederherstellungsschlüssel</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Passphrase</source>
        <translation>Passphrase</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Use the passphrase instead</source>
        <translation>Stattdessen die Passphrase verwenden</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Use the recovery key instead</source>
        <translation>Stattdessen den Wiederherstellungsschlüssel verwenden</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>Type the recovery key.</source>
        <translation>Geben Sie den Wiederherstellungsschlüssel ein.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Type the passphrase.</source>
        <translation>Geben Sie die Passphrase ein.</translation>
    </message>
</context>
<context>
    <name>quillmere::TEncryptFolderDialog</name>
    <message>
        <location filename="../forms/EncryptionPrompts.cpp" line="+18"/>
        <source>Encrypt Folder</source>
        <translation>Ordner verschlüsseln</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>&amp;Encrypt</source>
        <translation>&amp;Verschlüsseln</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>quillmere::TForm1</name>
    <message>
        <location filename="../forms/Unit1.cpp" line="+117"/>
        <source>Quillmere 3.0</source>
        <translation>Quillmere 3.0</translation>
    </message>
    <message>
        <location line="+57"/>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Add...</source>
        <translation>&amp;Hinzufügen …</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Hide</source>
        <translation>&amp;Verstecken</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;UnHide</source>
        <translation>&amp;Anzeigen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hide A&amp;ll</source>
        <translation>A&amp;lle verstecken</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>U&amp;nHide All</source>
        <translation>Alle a&amp;nzeigen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Encrypt Folder...</source>
        <translation>&amp;Ordner verschlüsseln …</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Decrypt Folder...</source>
        <translation>Ordner en&amp;tschlüsseln …</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Loc&amp;k</source>
        <translation>&amp;Sperren</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Password</source>
        <translation>&amp;Passwort</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Set Password...</source>
        <translation>Passwort &amp;festlegen …</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Encryption &amp;Passphrase...</source>
        <translation>Verschlüsselungs-&amp;Passphrase …</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>New &amp;Recovery Key...</source>
        <translation>Neuer &amp;Wiederherstellungsschlüssel …</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Options</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hide All When the Screen &amp;Locks</source>
        <translation>Alle verstecken, wenn der Bildschirm &amp;gesperrt wird</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+1"/>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Home&amp;page</source>
        <translation>&amp;Webseite</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Open in File Manager</source>
        <translation>Im Datei&amp;manager öffnen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Copy Path</source>
        <translation>Pfad &amp;kopieren</translation>
    </message>
    <message>
        <location line="+61"/>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Add a folder to hide list</source>
        <translation>Einen Ordner zur Liste der zu versteckenden Ordner hinzufügen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Remove a folder from hide list</source>
        <translation>Einen Ordner aus der Liste der zu versteckenden Ordner entfernen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Hide</source>
        <translation>Verstecken</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Hide the selected folder</source>
        <translation>Den ausgewählten Ordner verstecken</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>UnHide</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>UnHide the selected folder</source>
        <translation>Den ausgewählten Ordner wieder anzeigen</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Private folders</source>
        <translation>Private Ordner</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The folders that Quillmere keeps, each with its status: Hidden or Visible</source>
        <translation>Die Ordner, die Quillmere verwaltet, jeweils mit ihrem Status: Versteckt oder Sichtbar</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <location line="+54"/>
        <source>No private folders yet. Add a folder with Add or Ctrl+O.</source>
        <translation>Noch keine privaten Ordner. Fügen Sie einen Ordner mit Hinzufügen oder Strg+O hinzu.</translation>
    </message>
    <message>
        <location line="+74"/>
        <source>Lock could not hide %1.</source>
        <translation>Sperren konnte %1 nicht verstecken.</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>ERROR: ErrorCode=5. Please contact the author.</source>
        <translation>FEHLER: ErrorCode=5. Bitte wenden Sie sich an den Autor.</translation>
    </message>
    <message>
        <location line="+190"/>
        <source>%1 is not there any more: it was moved or deleted.</source>
        <translation>%1 ist nicht mehr da: Der Ordner wurde verschoben oder gelöscht.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>No file manager could open %1.</source>
        <translation>Kein Dateimanager konnte %1 öffnen.</translation>
    </message>
    <message>
        <location line="+53"/>
        <source>Please select an item from the folders list.</source>
        <translation>Bitte wählen Sie einen Eintrag aus der Ordnerliste aus.</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>%1 is encrypted. Type your encryption passphrase to show it.</source>
        <translation>%1 ist verschlüsselt. Geben Sie Ihre Verschlüsselungs-Passphrase ein, um ihn anzuzeigen.</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>The list of folders was changed by another program. Select the folder again.</source>
        <translation>Die Ordnerliste wurde von einem anderen Programm geändert. Wählen Sie den Ordner erneut aus.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Quillmere %1</source>
        <translation>Quillmere %1</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>These programs are using %1: %2. Hide it anyway?</source>
        <translation>Diese Programme verwenden %1: %2. Trotzdem verstecken?</translation>
    </message>
    <message>
        <location line="+107"/>
        <source>Hid %1 of %2 folders; stopped.</source>
        <translation>%1 von %2 Ordnern versteckt; abgebrochen.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Showed %1 of %2 folders; stopped.</source>
        <translation>%1 von %2 Ordnern sichtbar gemacht; abgebrochen.</translation>
    </message>
    <message>
        <location line="+146"/>
        <source>The encryption passphrase could not be set: %1</source>
        <translation>Die Verschlüsselungs-Passphrase konnte nicht festgelegt werden: %1</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>%1 cannot be encrypted: %2</source>
        <translation>%1 kann nicht verschlüsselt werden: %2</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Decrypt %1? Its files are copied back out into an ordinary folder, which stays on the list; anyone who gets hold of the disk can read them again.</source>
        <translation>%1 entschlüsseln? Seine Dateien werden in einen gewöhnlichen Ordner zurückkopiert, der in der Liste bleibt; wer den Datenträger in die Hände bekommt, kann sie wieder lesen.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Type your encryption passphrase to encrypt %1.</source>
        <translation>Geben Sie Ihre Verschlüsselungs-Passphrase ein, um %1 zu verschlüsseln.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Type your encryption passphrase to decrypt %1.</source>
        <translation>Geben Sie Ihre Verschlüsselungs-Passphrase ein, um %1 zu entschlüsseln.</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>%1 is encrypted.</source>
        <translation>%1 ist verschlüsselt.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 is decrypted: an ordinary folder again.</source>
        <translation>%1 ist entschlüsselt: wieder ein gewöhnlicher Ordner.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Encrypting %1 was cancelled: the folder is as it was.</source>
        <translation>Das Verschlüsseln von %1 wurde abgebrochen: Der Ordner ist, wie er war.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Decrypting %1 was cancelled: the folder is as it was.</source>
        <translation>Das Entschlüsseln von %1 wurde abgebrochen: Der Ordner ist, wie er war.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>%1 could not be encrypted: %2</source>
        <translation>%1 konnte nicht verschlüsselt werden: %2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 could not be decrypted: %2</source>
        <translation>%1 konnte nicht entschlüsselt werden: %2</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>The encryption passphrase is set.</source>
        <translation>Die Verschlüsselungs-Passphrase ist festgelegt.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>The encryption passphrase is changed: the folders open with the new one.</source>
        <translation>Die Verschlüsselungs-Passphrase ist geändert: Die Ordner öffnen sich mit der neuen.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The encryption passphrase was not changed: %1</source>
        <translation>Die Verschlüsselungs-Passphrase wurde nicht geändert: %1</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>No encryption passphrase is set yet. The recovery key is made with it, the first time a folder is encrypted.</source>
        <translation>Noch ist keine Verschlüsselungs-Passphrase festgelegt. Der Wiederherstellungsschlüssel entsteht mit ihr, wenn zum ersten Mal ein Ordner verschlüsselt wird.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Type your encryption passphrase to make a new recovery key. The old one opens nothing from then on.</source>
        <translation>Geben Sie Ihre Verschlüsselungs-Passphrase ein, um einen neuen Wiederherstellungsschlüssel zu erstellen. Der alte öffnet danach nichts mehr.</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>%1 (open in %2)</source>
        <translation>%1 (geöffnet in %2)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Hidden, but the files that programs still have open stay readable until they close them: %1. Quillmere locks these folders as soon as they are closed.</source>
        <translation>Versteckt, aber Dateien, die Programme noch geöffnet haben, bleiben lesbar, bis sie geschlossen werden: %1. Quillmere sperrt diese Ordner, sobald sie geschlossen sind.</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>The programs closed their files: every encrypted folder is locked now.</source>
        <translation>Die Programme haben ihre Dateien geschlossen: Jeder verschlüsselte Ordner ist jetzt gesperrt.</translation>
    </message>
    <message>
        <location line="-876"/>
        <location line="+415"/>
        <location line="+90"/>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location line="-87"/>
        <source>These programs are using folders of the list:
%1
Hide them anyway?</source>
        <translation>Diese Programme verwenden Ordner der Liste:
%1
Trotzdem verstecken?</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>Some of the folders are encrypted. Type your encryption passphrase to show them.</source>
        <translation>Einige der Ordner sind verschlüsselt. Geben Sie Ihre Verschlüsselungs-Passphrase ein, um sie anzuzeigen.</translation>
    </message>
    <message>
        <location line="+44"/>
        <source>the list of folders was changed by another program</source>
        <translation>die Ordnerliste wurde von einem anderen Programm geändert</translation>
    </message>
    <message>
        <location line="-501"/>
        <location line="+502"/>
        <source>the engine gave no reason</source>
        <translation>ohne Angabe eines Grundes</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>These folders could not be hidden:
%1</source>
        <translation>Diese Ordner konnten nicht versteckt werden:
%1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>These folders could not be made visible:
%1</source>
        <translation>Diese Ordner konnten nicht wieder angezeigt werden:
%1</translation>
    </message>
    <message numerus="yes">
        <location line="-507"/>
        <location line="+521"/>
        <source>%n hidden folders</source>
        <translation>
            <numerusform>%n versteckter Ordner</numerusform>
            <numerusform>%n versteckte Ordner</numerusform>
        </translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Hiding when the screen locks could not be turned on: %1</source>
        <translation>Das Verstecken beim Sperren des Bildschirms konnte nicht eingeschaltet werden: %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hiding when the screen locks could not be turned off: %1</source>
        <translation>Das Verstecken beim Sperren des Bildschirms konnte nicht ausgeschaltet werden: %1</translation>
    </message>
</context>
<context>
    <name>quillmere::TNewPassphraseDialog</name>
    <message>
        <location filename="../forms/PassphraseDialogs.cpp" line="-155"/>
        <source>Set Encryption Passphrase</source>
        <translation>Verschlüsselungs-Passphrase festlegen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Change Encryption Passphrase</source>
        <translation>Verschlüsselungs-Passphrase ändern</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Encrypted folders open only with this passphrase. Choose one you can remember but others cannot guess, different from the password that opens Quillmere.</source>
        <translation>Verschlüsselte Ordner öffnen sich nur mit dieser Passphrase. Wählen Sie eine, die Sie sich merken können, die andere aber nicht erraten, und die sich vom Passwort unterscheidet, das Quillmere öffnet.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Type the current passphrase (or, when it is forgotten, the recovery key), then the new one twice. Every encrypted folder opens with the new one only from then on.</source>
        <translation>Geben Sie die jetzige Passphrase ein (oder, wenn sie vergessen ist, den Wiederherstellungsschlüssel), dann zweimal die neue. Jeder verschlüsselte Ordner öffnet sich danach nur noch mit der neuen.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Current passphrase</source>
        <translation>Jetzige Passphrase</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Current passphrase:</source>
        <translation>&amp;Jetzige Passphrase:</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>New passphrase</source>
        <translation>Neue Passphrase</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;New passphrase:</source>
        <translation>&amp;Neue Passphrase:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new passphrase once more, to confirm it</source>
        <translation>Die neue Passphrase noch einmal, zur Bestätigung</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>C&amp;onfirm:</source>
        <translation>&amp;Bestätigen:</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Strength</source>
        <translation>Stärke</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Strength:</source>
        <translation>Stärke:</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>This passphrase is weak: someone who gets hold of your disk could guess it. Use it anyway?</source>
        <translation>Diese Passphrase ist schwach: Wer Ihren Datenträger in die Hände bekommt, könnte sie erraten. Trotzdem verwenden?</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Choose a longer passphrase, for example a few unrelated words.</source>
        <translation>Wählen Sie eine längere Passphrase, zum Beispiel einige Wörter ohne Zusammenhang.</translation>
    </message>
</context>
<context>
    <name>quillmere::TProgressWindow</name>
    <message>
        <location filename="../forms/ProgressWindow.cpp" line="+49"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Encrypting %1: %2 of %3</source>
        <translation>%1 wird verschlüsselt: %2 von %3</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Decrypting %1: %2 of %3</source>
        <translation>%1 wird entschlüsselt: %2 von %3</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Hiding %1 of %2 folders</source>
        <translation>Ordner %1 von %2 wird versteckt</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Showing %1 of %2 folders</source>
        <translation>Ordner %1 von %2 wird angezeigt</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Stopping...</source>
        <translation>Wird angehalten …</translation>
    </message>
</context>
<context>
    <name>quillmere::TRecoveryKeyDialog</name>
    <message>
        <location filename="../forms/RecoveryKeyDialog.cpp" line="+25"/>
        <source>Recovery Key</source>
        <translation>Wiederherstellungsschlüssel</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>This is your recovery key. It opens your encrypted folders when the passphrase is forgotten. It is shown only now.</source>
        <translation>Das ist Ihr Wiederherstellungsschlüssel. Er öffnet Ihre verschlüsselten Ordner, wenn die Passphrase vergessen ist. Er wird nur jetzt angezeigt.</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Recovery key</source>
        <translation>Wiederherstellungsschlüssel</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Write it down or print it, and keep it somewhere other than this computer: anyone who has it can open your encrypted folders, and without it or the passphrase nobody can.</source>
        <translation>Schreiben Sie ihn auf oder drucken Sie ihn aus und bewahren Sie ihn an einem anderen Ort als diesem Computer auf: Wer ihn hat, kann Ihre verschlüsselten Ordner öffnen, und ohne ihn oder die Passphrase kann es niemand.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmAbout</name>
    <message>
        <location filename="../forms/Unit2.cpp" line="+118"/>
        <source>About </source>
        <translation>Über </translation>
    </message>
    <message>
        <location line="+13"/>
        <location line="+63"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="-53"/>
        <source>Quillmere  3.0</source>
        <translation>Quillmere  3.0</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Go to my homepage!</source>
        <translation>Zu meiner Webseite!</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Homepage:</source>
        <translation>Webseite:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Email:</source>
        <translation>E-Mail:</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Email to me!</source>
        <translation>Schreiben Sie mir!</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Author:  </source>
        <translation>Autor:  </translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Quillmere: a grey folder with a yellow padlock</source>
        <translation>Quillmere: ein grauer Ordner mit einem gelben Vorhängeschloss</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmPassword</name>
    <message>
        <location filename="../forms/password.cpp" line="+20"/>
        <location line="+27"/>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <location line="-26"/>
        <source>Type your password to access the program:</source>
        <translation>Geben Sie Ihr Passwort ein:</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>The password that opens Quillmere</source>
        <translation>Das Passwort, das Quillmere öffnet</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Wrong password!</source>
        <translation>Falsches Passwort!</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmSetpsw</name>
    <message>
        <location filename="../forms/setpsw.cpp" line="+46"/>
        <source>Set password</source>
        <translation>Passwort festlegen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Set your password to access the program:</source>
        <translation>Legen Sie Ihr Passwort fest:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm:</source>
        <translation>Bestätigen:</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new password</source>
        <translation>Das neue Passwort</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new password once more, to confirm it</source>
        <translation>Das neue Passwort noch einmal, zur Bestätigung</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Please confirm your password carefully!</source>
        <translation>Bitte bestätigen Sie Ihr Passwort sorgfältig!</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>A weak password lets anyone in. Use it anyway?</source>
        <translation>Ein schwaches Passwort lässt jeden hinein. Trotzdem verwenden?</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>OK!</source>
        <translation>OK!</translation>
    </message>
</context>
</TS>
