<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>EncryptionTexts</name>
    <message>
        <location filename="../forms/EncryptionTexts.cpp" line="+12"/>
        <source>Encrypted (kernel)</source>
        <translation>Cifrada (núcleo)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Encrypted (gocryptfs)</source>
        <translation>Cifrada (gocryptfs)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Encrypted (%1)</source>
        <translation>Cifrada (%1)</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>the kernel&apos;s own encryption</source>
        <translation>el cifrado propio del núcleo</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>gocryptfs</source>
        <translation>gocryptfs</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Quillmere will encrypt %1 with %2.</source>
        <translation>Quillmere cifrará %1 con %2.</translation>
    </message>
    <message numerus="yes">
        <location line="+1"/>
        <source>Its %n files and folders (%1) are copied into a new encrypted folder, checked, and put in its place; this takes about as long as copying them. Cancel leaves the folder as it is.</source>
        <translation>
            <numerusform>Su %n archivo o carpeta (%1) se copia en una nueva carpeta cifrada, se comprueba y se pone en su lugar; tarda más o menos lo que una copia. Cancelar deja la carpeta como está.</numerusform>
            <numerusform>Sus %n archivos y carpetas (%1) se copian en una nueva carpeta cifrada, se comprueban y se ponen en su lugar; tarda más o menos lo que una copia. Cancelar deja la carpeta como está.</numerusform>
        </translation>
    </message>
    <message>
        <location line="+6"/>
        <source>The old unencrypted copy is deleted afterwards, but its data may stay readable on the disk for a while, on an SSD above all. A folder you mean to keep private is best encrypted while it is still empty.</source>
        <translation>La copia antigua sin cifrar se borra después, pero sus datos pueden seguir legibles en el disco durante un tiempo, sobre todo en un SSD. Conviene cifrar una carpeta que quiera mantener privada mientras aún está vacía.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Once encrypted, the folder is locked whenever it is hidden and needs your encryption passphrase to be shown again.</source>
        <translation>Una vez cifrada, la carpeta se bloquea cada vez que se oculta y necesita su frase de contraseña de cifrado para mostrarse de nuevo.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Very weak</source>
        <translation>Muy débil</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Weak</source>
        <translation>Débil</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Fair</source>
        <translation>Aceptable</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Strong</source>
        <translation>Fuerte</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Very strong</source>
        <translation>Muy fuerte</translation>
    </message>
</context>
<context>
    <name>NewPassphrase</name>
    <message>
        <location filename="../forms/NewPassphrase.cpp" line="+24"/>
        <source>Type a passphrase.</source>
        <translation>Escriba una frase de contraseña.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The two passphrases differ. Type the same one twice.</source>
        <translation>Las dos frases de contraseña no coinciden. Escriba la misma dos veces.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>This is the password that opens Quillmere. Choose another passphrase: the password is kept in a form that is quick to guess, and must not give away your encrypted folders.</source>
        <translation>Es la contraseña que abre Quillmere. Elija otra frase de contraseña: la contraseña se guarda de una forma fácil de adivinar y no debe delatar sus carpetas cifradas.</translation>
    </message>
</context>
<context>
    <name>PassphraseDialogs</name>
    <message>
        <location filename="../forms/PassphraseDialogs.cpp" line="+33"/>
        <source>Problem</source>
        <translation>Problema</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../platform/Dialogs.cpp" line="+55"/>
        <source>Hide All</source>
        <translation>Ocultar todas</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Skip Busy Folders</source>
        <translation>Omitir las carpetas en uso</translation>
    </message>
</context>
<context>
    <name>quillmere::FolderListView</name>
    <message>
        <location filename="../forms/FolderListView.cpp" line="+52"/>
        <source>Folders Status</source>
        <translation>Estado de las carpetas</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Private Folders List</source>
        <translation>Lista de carpetas privadas</translation>
    </message>
    <message>
        <location line="+129"/>
        <source>Hidden</source>
        <translation>Oculta</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Visible</source>
        <translation>Visible</translation>
    </message>
</context>
<context>
    <name>quillmere::HelpWindow</name>
    <message>
        <location filename="../forms/HelpWindow.cpp" line="+13"/>
        <source>Quillmere Help</source>
        <translation>Ayuda de Quillmere</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Help page</source>
        <translation>Página de ayuda</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>How to use Quillmere</source>
        <translation>Cómo usar Quillmere</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>The help page %1 cannot be read.</source>
        <translation>No se puede leer la página de ayuda %1.</translation>
    </message>
</context>
<context>
    <name>quillmere::TAskPassphraseDialog</name>
    <message>
        <location filename="../forms/PassphraseDialogs.cpp" line="+131"/>
        <source>Encryption Passphrase</source>
        <translation>Frase de contraseña de cifrado</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>&amp;Recovery key:</source>
        <translation>Clave de &amp;recuperación:</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>&amp;Passphrase:</source>
        <translation>&amp;Frase de contraseña:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Recovery key</source>
        <translation>Clave de recuperación</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Passphrase</source>
        <translation>Frase de contraseña</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Use the passphrase instead</source>
        <translation>Usar la frase de contraseña en su lugar</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Use the recovery key instead</source>
        <translation>Usar la clave de recuperación en su lugar</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>Type the recovery key.</source>
        <translation>Escriba la clave de recuperación.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Type the passphrase.</source>
        <translation>Escriba la frase de contraseña.</translation>
    </message>
</context>
<context>
    <name>quillmere::TEncryptFolderDialog</name>
    <message>
        <location filename="../forms/EncryptionPrompts.cpp" line="+18"/>
        <source>Encrypt Folder</source>
        <translation>Cifrar carpeta</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>&amp;Encrypt</source>
        <translation>&amp;Cifrar</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Cancel</source>
        <translation>Cancelar</translation>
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
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Add...</source>
        <translation>&amp;Añadir…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Remove</source>
        <translation>&amp;Quitar</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Hide</source>
        <translation>&amp;Ocultar</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;UnHide</source>
        <translation>&amp;Mostrar</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hide A&amp;ll</source>
        <translation>Ocultar &amp;todas</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>U&amp;nHide All</source>
        <translation>Mostrar to&amp;das</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Encrypt Folder...</source>
        <translation>&amp;Cifrar carpeta…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Decrypt Folder...</source>
        <translation>Desci&amp;frar carpeta…</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Loc&amp;k</source>
        <translation>&amp;Bloquear</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>E&amp;xit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Password</source>
        <translation>&amp;Contraseña</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Set Password...</source>
        <translation>&amp;Establecer contraseña…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Encryption &amp;Passphrase...</source>
        <translation>&amp;Frase de contraseña de cifrado…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>New &amp;Recovery Key...</source>
        <translation>Nueva clave de &amp;recuperación…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Options</source>
        <translation>&amp;Opciones</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hide All When the Screen &amp;Locks</source>
        <translation>Ocultar todas al &amp;bloquearse la pantalla</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+1"/>
        <source>&amp;Help</source>
        <translation>Ay&amp;uda</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Home&amp;page</source>
        <translation>Página &amp;web</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;About</source>
        <translation>Acerca &amp;de</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Open in File Manager</source>
        <translation>&amp;Abrir en el gestor de archivos</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Copy Path</source>
        <translation>&amp;Copiar ruta</translation>
    </message>
    <message>
        <location line="+61"/>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Add a folder to hide list</source>
        <translation>Añadir una carpeta a la lista de carpetas que ocultar</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Remove a folder from hide list</source>
        <translation>Quitar una carpeta de la lista de carpetas que ocultar</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Hide</source>
        <translation>Ocultar</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Hide the selected folder</source>
        <translation>Ocultar la carpeta seleccionada</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>UnHide</source>
        <translation>Mostrar</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>UnHide the selected folder</source>
        <translation>Volver a mostrar la carpeta seleccionada</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Private folders</source>
        <translation>Carpetas privadas</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The folders that Quillmere keeps, each with its status: Hidden or Visible</source>
        <translation>Las carpetas que gestiona Quillmere, cada una con su estado: Oculta o Visible</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <location line="+54"/>
        <source>No private folders yet. Add a folder with Add or Ctrl+O.</source>
        <translation>Todavía no hay carpetas privadas. Añada una carpeta con Añadir o Ctrl+O.</translation>
    </message>
    <message>
        <location line="+74"/>
        <source>Lock could not hide %1.</source>
        <translation>Bloquear no pudo ocultar %1.</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>ERROR: ErrorCode=5. Please contact the author.</source>
        <translation>ERROR: ErrorCode=5. Póngase en contacto con el autor.</translation>
    </message>
    <message>
        <location line="+190"/>
        <source>%1 is not there any more: it was moved or deleted.</source>
        <translation>%1 ya no está: se movió o se eliminó.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>No file manager could open %1.</source>
        <translation>Ningún gestor de archivos pudo abrir %1.</translation>
    </message>
    <message>
        <location line="+53"/>
        <source>Please select an item from the folders list.</source>
        <translation>Seleccione un elemento de la lista de carpetas.</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>%1 is encrypted. Type your encryption passphrase to show it.</source>
        <translation>%1 está cifrada. Escriba su frase de contraseña de cifrado para mostrarla.</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>The list of folders was changed by another program. Select the folder again.</source>
        <translation>Otro programa ha cambiado la lista de carpetas. Vuelva a seleccionar la carpeta.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Quillmere %1</source>
        <translation>Quillmere %1</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>These programs are using %1: %2. Hide it anyway?</source>
        <translation>Estos programas están usando %1: %2. ¿Ocultarla de todos modos?</translation>
    </message>
    <message>
        <location line="+107"/>
        <source>Hid %1 of %2 folders; stopped.</source>
        <translation>Se ocultaron %1 de %2 carpetas; detenido.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Showed %1 of %2 folders; stopped.</source>
        <translation>Se mostraron %1 de %2 carpetas; detenido.</translation>
    </message>
    <message>
        <location line="+146"/>
        <source>The encryption passphrase could not be set: %1</source>
        <translation>No se pudo establecer la frase de contraseña de cifrado: %1</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>%1 cannot be encrypted: %2</source>
        <translation>%1 no se puede cifrar: %2</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Decrypt %1? Its files are copied back out into an ordinary folder, which stays on the list; anyone who gets hold of the disk can read them again.</source>
        <translation>¿Descifrar %1? Sus archivos se copian de vuelta a una carpeta normal, que sigue en la lista; quien se haga con el disco podrá leerlos de nuevo.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Type your encryption passphrase to encrypt %1.</source>
        <translation>Escriba su frase de contraseña de cifrado para cifrar %1.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Type your encryption passphrase to decrypt %1.</source>
        <translation>Escriba su frase de contraseña de cifrado para descifrar %1.</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>%1 is encrypted.</source>
        <translation>%1 está cifrada.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 is decrypted: an ordinary folder again.</source>
        <translation>%1 está descifrada: de nuevo una carpeta normal.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Encrypting %1 was cancelled: the folder is as it was.</source>
        <translation>Se canceló el cifrado de %1: la carpeta está como estaba.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Decrypting %1 was cancelled: the folder is as it was.</source>
        <translation>Se canceló el descifrado de %1: la carpeta está como estaba.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>%1 could not be encrypted: %2</source>
        <translation>%1 no se pudo cifrar: %2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 could not be decrypted: %2</source>
        <translation>%1 no se pudo descifrar: %2</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>The encryption passphrase is set.</source>
        <translation>La frase de contraseña de cifrado está establecida.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>The encryption passphrase is changed: the folders open with the new one.</source>
        <translation>La frase de contraseña de cifrado ha cambiado: las carpetas se abren con la nueva.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The encryption passphrase was not changed: %1</source>
        <translation>La frase de contraseña de cifrado no se cambió: %1</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>No encryption passphrase is set yet. The recovery key is made with it, the first time a folder is encrypted.</source>
        <translation>Aún no hay ninguna frase de contraseña de cifrado. La clave de recuperación se crea con ella, la primera vez que se cifra una carpeta.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Type your encryption passphrase to make a new recovery key. The old one opens nothing from then on.</source>
        <translation>Escriba su frase de contraseña de cifrado para crear una nueva clave de recuperación. La antigua ya no abrirá nada.</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>%1 (open in %2)</source>
        <translation>%1 (abierta en %2)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Hidden, but the files that programs still have open stay readable until they close them: %1. Quillmere locks these folders as soon as they are closed.</source>
        <translation>Oculta, pero los archivos que los programas aún tienen abiertos siguen legibles hasta que los cierren: %1. Quillmere bloquea estas carpetas en cuanto se cierran.</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>The programs closed their files: every encrypted folder is locked now.</source>
        <translation>Los programas cerraron sus archivos: todas las carpetas cifradas están bloqueadas.</translation>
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
        <translation>Estos programas están usando carpetas de la lista:
%1
¿Ocultarlas de todos modos?</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>Some of the folders are encrypted. Type your encryption passphrase to show them.</source>
        <translation>Algunas carpetas están cifradas. Escriba su frase de contraseña de cifrado para mostrarlas.</translation>
    </message>
    <message>
        <location line="+44"/>
        <source>the list of folders was changed by another program</source>
        <translation>otro programa ha cambiado la lista de carpetas</translation>
    </message>
    <message>
        <location line="-501"/>
        <location line="+502"/>
        <source>the engine gave no reason</source>
        <translation>no se ha indicado ningún motivo</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>These folders could not be hidden:
%1</source>
        <translation>No se han podido ocultar estas carpetas:
%1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>These folders could not be made visible:
%1</source>
        <translation>No se han podido volver a mostrar estas carpetas:
%1</translation>
    </message>
    <message numerus="yes">
        <location line="-507"/>
        <location line="+521"/>
        <source>%n hidden folders</source>
        <translation>
            <numerusform>%n carpeta oculta</numerusform>
            <numerusform>%n carpetas ocultas</numerusform>
        </translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Hiding when the screen locks could not be turned on: %1</source>
        <translation>No se ha podido activar la ocultación al bloquearse la pantalla: %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hiding when the screen locks could not be turned off: %1</source>
        <translation>No se ha podido desactivar la ocultación al bloquearse la pantalla: %1</translation>
    </message>
</context>
<context>
    <name>quillmere::TNewPassphraseDialog</name>
    <message>
        <location filename="../forms/PassphraseDialogs.cpp" line="-155"/>
        <source>Set Encryption Passphrase</source>
        <translation>Establecer la frase de contraseña de cifrado</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Change Encryption Passphrase</source>
        <translation>Cambiar la frase de contraseña de cifrado</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Encrypted folders open only with this passphrase. Choose one you can remember but others cannot guess, different from the password that opens Quillmere.</source>
        <translation>Las carpetas cifradas solo se abren con esta frase de contraseña. Elija una que pueda recordar pero que otros no adivinen, distinta de la contraseña que abre Quillmere.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Type the current passphrase (or, when it is forgotten, the recovery key), then the new one twice. Every encrypted folder opens with the new one only from then on.</source>
        <translation>Escriba la frase de contraseña actual (o, si la ha olvidado, la clave de recuperación) y después dos veces la nueva. A partir de entonces cada carpeta cifrada se abre solo con la nueva.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Current passphrase</source>
        <translation>Frase de contraseña actual</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Current passphrase:</source>
        <translation>Frase de contraseña &amp;actual:</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>New passphrase</source>
        <translation>Nueva frase de contraseña</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;New passphrase:</source>
        <translation>&amp;Nueva frase de contraseña:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new passphrase once more, to confirm it</source>
        <translation>La nueva frase de contraseña otra vez, para confirmarla</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>C&amp;onfirm:</source>
        <translation>C&amp;onfirmar:</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Strength</source>
        <translation>Fortaleza</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Strength:</source>
        <translation>Fortaleza:</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>This passphrase is weak: someone who gets hold of your disk could guess it. Use it anyway?</source>
        <translation>Esta frase de contraseña es débil: quien se haga con su disco podría adivinarla. ¿Usarla de todos modos?</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Choose a longer passphrase, for example a few unrelated words.</source>
        <translation>Elija una frase de contraseña más larga, por ejemplo unas cuantas palabras sin relación.</translation>
    </message>
</context>
<context>
    <name>quillmere::TProgressWindow</name>
    <message>
        <location filename="../forms/ProgressWindow.cpp" line="+49"/>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Encrypting %1: %2 of %3</source>
        <translation>Cifrando %1: %2 de %3</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Decrypting %1: %2 of %3</source>
        <translation>Descifrando %1: %2 de %3</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Hiding %1 of %2 folders</source>
        <translation>Ocultando la carpeta %1 de %2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Showing %1 of %2 folders</source>
        <translation>Mostrando la carpeta %1 de %2</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Stopping...</source>
        <translation>Deteniendo…</translation>
    </message>
</context>
<context>
    <name>quillmere::TRecoveryKeyDialog</name>
    <message>
        <location filename="../forms/RecoveryKeyDialog.cpp" line="+25"/>
        <source>Recovery Key</source>
        <translation>Clave de recuperación</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>This is your recovery key. It opens your encrypted folders when the passphrase is forgotten. It is shown only now.</source>
        <translation>Esta es su clave de recuperación. Abre sus carpetas cifradas si olvida la frase de contraseña. Solo se muestra ahora.</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Recovery key</source>
        <translation>Clave de recuperación</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Write it down or print it, and keep it somewhere other than this computer: anyone who has it can open your encrypted folders, and without it or the passphrase nobody can.</source>
        <translation>Anótela o imprímala y guárdela en otro sitio que no sea este ordenador: quien la tenga puede abrir sus carpetas cifradas, y sin ella ni la frase de contraseña nadie puede.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>&amp;Copy</source>
        <translation>&amp;Copiar</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmAbout</name>
    <message>
        <location filename="../forms/Unit2.cpp" line="+118"/>
        <source>About </source>
        <translation>Acerca de </translation>
    </message>
    <message>
        <location line="+13"/>
        <location line="+63"/>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <location line="-53"/>
        <source>Quillmere  3.0</source>
        <translation>Quillmere  3.0</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Go to my homepage!</source>
        <translation>¡Visite mi página web!</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Homepage:</source>
        <translation>Página web:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Email:</source>
        <translation>Correo:</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Email to me!</source>
        <translation>¡Escríbame!</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Author:  </source>
        <translation>Autor:  </translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Quillmere: a grey folder with a yellow padlock</source>
        <translation>Quillmere: una carpeta gris con un candado amarillo</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmPassword</name>
    <message>
        <location filename="../forms/password.cpp" line="+20"/>
        <location line="+27"/>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <location line="-26"/>
        <source>Type your password to access the program:</source>
        <translation>Escriba su contraseña:</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>The password that opens Quillmere</source>
        <translation>La contraseña que abre Quillmere</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Wrong password!</source>
        <translation>¡Contraseña incorrecta!</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmSetpsw</name>
    <message>
        <location filename="../forms/setpsw.cpp" line="+46"/>
        <source>Set password</source>
        <translation>Establecer contraseña</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Set your password to access the program:</source>
        <translation>Establezca su contraseña:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm:</source>
        <translation>Confirmar:</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new password</source>
        <translation>La nueva contraseña</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new password once more, to confirm it</source>
        <translation>La nueva contraseña otra vez, para confirmarla</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Please confirm your password carefully!</source>
        <translation>¡Confirme su contraseña con cuidado!</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>A weak password lets anyone in. Use it anyway?</source>
        <translation>Una contraseña débil deja entrar a cualquiera. ¿Usarla de todos modos?</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>OK!</source>
        <translation>¡Hecho!</translation>
    </message>
</context>
</TS>
