<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About %1</source>
        <translation>À propos de %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>BrowserMainWindow</name>
    <message>
        <source>Secure connection</source>
        <translation>Connexion sécurisée</translation>
    </message>
    <message>
        <source>Secure connection with insecure content</source>
        <translation>Connexion sécurisée avec du contenu non sécurisé</translation>
    </message>
    <message>
        <source>Connection not secure</source>
        <translation>Connexion non sécurisée</translation>
    </message>
    <message>
        <source>Safe Mode</source>
        <translation>Mode sans échec</translation>
    </message>
    <message>
        <source>The application is running in safe mode.
To disable safe mode, restart the application.</source>
        <translation>L&apos;application fonctionne en mode sans échec.
Pour quitter le mode sans échec, redémarrez l&apos;application.</translation>
    </message>
</context>
<context>
    <name>BrowserToolbar</name>
    <message>
        <source>Back</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Suivant</translation>
    </message>
    <message>
        <source>Secure connection</source>
        <translation>Connexion sécurisée</translation>
    </message>
    <message>
        <source>Secure connection with insecure content</source>
        <translation>Connexion sécurisée avec du contenu non sécurisé</translation>
    </message>
    <message>
        <source>Connection not secure</source>
        <translation>Connexion non sécurisée</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Réduire</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Lumeo: save the sign-on for this page</source>
        <translation>Lumeo : enregistrer la connexion pour cette page</translation>
    </message>
</context>
<context>
    <name>CefHandler</name>
    <message>
        <source>Please connect to the Internet and try again.</source>
        <translation>Veuillez vous connecter à Internet et réessayer.</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Developer Tools</source>
        <translation>Outils de développement</translation>
    </message>
</context>
<context>
    <name>CertificateDialog</name>
    <message>
        <source>Certificate Information</source>
        <translation>Informations sur le certificat</translation>
    </message>
    <message>
        <source>Issued to:</source>
        <translation>Délivré à :</translation>
    </message>
    <message>
        <source>Issued by:</source>
        <translation>Délivré par :</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Valid from &lt;b&gt;%1&lt;/b&gt; to &lt;b&gt;%2&lt;/b&gt;</source>
        <translation>Valide du &lt;b&gt;%1&lt;/b&gt; au &lt;b&gt;%2&lt;/b&gt;</translation>
    </message>
</context>
<context>
    <name>CertificateExceptionDialog</name>
    <message>
        <source>Untrusted Certificate</source>
        <translation>Certificat non approuvé</translation>
    </message>
    <message>
        <source>The server %1 presented a certificate that this computer does not trust. Accept it only if it is the certificate of your server.</source>
        <translation>Le serveur %1 a présenté un certificat que cet ordinateur n&apos;approuve pas. Acceptez-le uniquement s&apos;il s&apos;agit du certificat de votre serveur.</translation>
    </message>
    <message>
        <source>Issued to:</source>
        <translation>Délivré à :</translation>
    </message>
    <message>
        <source>Issued by:</source>
        <translation>Délivré par :</translation>
    </message>
    <message>
        <source>Valid from:</source>
        <translation>Valide à partir du :</translation>
    </message>
    <message>
        <source>Valid until:</source>
        <translation>Valide jusqu&apos;au :</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint:</source>
        <translation>Empreinte SHA-256 :</translation>
    </message>
    <message>
        <source>Trust this certificate for this server from now on?</source>
        <translation>Approuver désormais ce certificat pour ce serveur ?</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Accepter</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Refuser</translation>
    </message>
</context>
<context>
    <name>ConfiguredHostAction</name>
    <message>
        <source>Open %1</source>
        <translation>Ouvrir %1</translation>
    </message>
</context>
<context>
    <name>EditNetwork</name>
    <message>
        <source>Edit Server</source>
        <translation>Modifier le serveur</translation>
    </message>
    <message>
        <source>Use SSL</source>
        <translation>Utiliser SSL</translation>
    </message>
    <message>
        <source>Automatically connect</source>
        <translation>Se connecter automatiquement</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>Adresse :</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nom d&apos;utilisateur :</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe :</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>The address is invalid.</source>
        <translation>L&apos;adresse n&apos;est pas valide.</translation>
    </message>
</context>
<context>
    <name>FSLocalDeviceManager</name>
    <message>
        <source>Local Documents</source>
        <translation>Documents locaux</translation>
    </message>
    <message>
        <source>Local Music</source>
        <translation>Musique locale</translation>
    </message>
    <message>
        <source>Local Pictures</source>
        <translation>Images locales</translation>
    </message>
    <message>
        <source>Local Movies</source>
        <translation>Vidéos locales</translation>
    </message>
    <message>
        <source>Local Desktop</source>
        <translation>Bureau local</translation>
    </message>
    <message>
        <source>Local %1:</source>
        <translation>Disque local %1:</translation>
    </message>
</context>
<context>
    <name>FSLocalEditMonitor</name>
    <message>
        <source>%1 could not be saved to the server. The agent will try again.</source>
        <translation>%1 n&apos;a pas pu être enregistré sur le serveur. L&apos;agent réessaiera.</translation>
    </message>
</context>
<context>
    <name>FSTransferWindow</name>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Transferring files...</source>
        <translation>Transfert des fichiers...</translation>
    </message>
</context>
<context>
    <name>ManageHosts</name>
    <message>
        <source>Manage Servers</source>
        <translation>Gérer les serveurs</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Serveur</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Modifier</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Lumeo</source>
        <translation>Lumeo</translation>
    </message>
    <message>
        <source>Lumeo - Quillet/Desktop</source>
        <translation>Lumeo - Quillet/Bureau</translation>
    </message>
    <message>
        <source>Please click on the field where you type in your username.</source>
        <translation>Cliquez sur le champ où vous saisissez votre nom d'utilisateur.</translation>
    </message>
    <message>
        <source>Next click on the field where you type in your password.</source>
        <translation>Cliquez ensuite sur le champ où vous saisissez votre mot de passe.</translation>
    </message>
    <message>
        <source>Click on the button used to trigger the login.</source>
        <translation>Cliquez sur le bouton qui lance la connexion.</translation>
    </message>
    <message>
        <source>Enter your credentials for this site.</source>
        <translation>Saisissez vos identifiants pour ce site.</translation>
    </message>
    <message>
        <source>An error occurred and the information could not be saved.</source>
        <translation>Une erreur s'est produite et les informations n'ont pas pu être enregistrées.</translation>
    </message>
    <message>
        <source>The login information was saved successfully!</source>
        <translation>Les informations de connexion ont été enregistrées.</translation>
    </message>
    <message>
        <source>Login information for this site already exists - do you want to overwrite it?</source>
        <translation>Des informations de connexion existent déjà pour ce site - voulez-vous les remplacer ?</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>To view debug, choose 'Tools', then 'Extensions' from the Chrome menu.  Next, click '_generated_background_page.html' for this extension.  When the popup appears, click 'Console'.</source>
        <translation>Pour voir le débogage, choisissez « Outils », puis « Extensions » dans le menu de Chrome.  Cliquez ensuite sur « _generated_background_page.html » pour cette extension.  Quand la fenêtre apparaît, cliquez sur « Console ».</translation>
    </message>
    <message>
        <source>Debug Mode</source>
        <translation>Mode débogage</translation>
    </message>
    <message>
        <source>Bypass SSO Definitions</source>
        <translation>Ignorer les définitions SSO</translation>
    </message>
    <message>
        <source>Disable SSO</source>
        <translation>Désactiver le SSO</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>Connecté à %1</translation>
    </message>
    <message>
        <source>Remove This SSO</source>
        <translation>Supprimer ce SSO</translation>
    </message>
    <message>
        <source>Clear SSO</source>
        <translation>Effacer le SSO</translation>
    </message>
    <message>
        <source>Credentials</source>
        <translation>Identifiants</translation>
    </message>
    <message>
        <source>Lumeo SSO Manager</source>
        <translation>Gestionnaire SSO Lumeo</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>corvane Server</source>
        <translation>Serveur corvane</translation>
    </message>
    <message>
        <source>My SSO</source>
        <translation>Mes SSO</translation>
    </message>
    <message>
        <source>System SSO</source>
        <translation>SSO du système</translation>
    </message>
    <message>
        <source>SSO Name</source>
        <translation>Nom du SSO</translation>
    </message>
    <message>
        <source>Trigger</source>
        <translation>Déclencheur</translation>
    </message>
    <message>
        <source>Launch to Login Page:</source>
        <translation>Ouvrir la page de connexion :</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Non</translation>
    </message>
    <message>
        <source>Admin Save</source>
        <translation>Enregistrer (admin)</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Please enter a name for this SSO</source>
        <translation>Veuillez saisir un nom pour ce SSO</translation>
    </message>
    <message>
        <source>Please do not use any special characters except - and _ in the name.</source>
        <translation>N'utilisez pas de caractères spéciaux autres que - et _ dans le nom.</translation>
    </message>
    <message>
        <source>Unable to retrieve SSO forms.</source>
        <translation>Impossible de récupérer les formulaires SSO.</translation>
    </message>
    <message>
        <source>Not Authenticated</source>
        <translation>Non authentifié</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the list?</source>
        <translation>Voulez-vous vraiment effacer la liste ?</translation>
    </message>
    <message>
        <source>SSO is enabled</source>
        <translation>Le SSO est activé</translation>
    </message>
    <message>
        <source>SSO is disabled</source>
        <translation>Le SSO est désactivé</translation>
    </message>
    <message>
        <source>Performing SSO...</source>
        <translation>Connexion SSO en cours...</translation>
    </message>
    <message>
        <source>Updating SSO from %1</source>
        <translation>Mise à jour du SSO depuis %1</translation>
    </message>
    <message>
        <source>Please wait...</source>
        <translation>Veuillez patienter...</translation>
    </message>
    <message>
        <source>SSO is currently disabled</source>
        <translation>Le SSO est actuellement désactivé</translation>
    </message>
    <message>
        <source>Usernames and passwords can be saved for websites.  If this is not the login page, navigate to it now and click Next.</source>
        <translation>Les noms d'utilisateur et mots de passe peuvent être enregistrés pour les sites web.  Si ce n'est pas la page de connexion, ouvrez-la maintenant et cliquez sur Suivant.</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Suivant</translation>
    </message>
    <message>
        <source>Enter your username</source>
        <translation>Saisissez votre nom d'utilisateur</translation>
    </message>
    <message>
        <source>Enter your password</source>
        <translation>Saisissez votre mot de passe</translation>
    </message>
    <message>
        <source>You are not currently connected to a server.  You must be authenticated in order to use Lumeo.</source>
        <translation>Vous n'êtes connecté à aucun serveur.  Vous devez être authentifié pour utiliser Lumeo.</translation>
    </message>
    <message>
        <source>Enter a name for the site.</source>
        <translation>Saisissez un nom pour le site.</translation>
    </message>
    <message>
        <source>Your browser does not meet the minimum height requirements for Lumeo.  Please relaunch in portrait mode, or with a taller browser window.</source>
        <translation>Votre navigateur n'a pas la hauteur minimale requise par Lumeo.  Relancez-le en mode portrait ou avec une fenêtre plus haute.</translation>
    </message>
</context>
<context>
    <name>SimpleTransferDialog</name>
    <message>
        <source>Downloading</source>
        <translation>Téléchargement</translation>
    </message>
</context>
<context>
    <name>ThisApplication</name>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Manage Servers...</source>
        <translation>Gérer les serveurs...</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>New Account</source>
        <translation>Nouveau compte</translation>
    </message>
    <message>
        <source>%1 on %2</source>
        <translation>%1 sur %2</translation>
    </message>
    <message>
        <source>Are you sure you want to save your account on this computer?</source>
        <translation>Voulez-vous vraiment enregistrer votre compte sur cet ordinateur ?</translation>
    </message>
    <message>
        <source>This account is already stored on this computer.</source>
        <translation>Ce compte est déjà enregistré sur cet ordinateur.</translation>
    </message>
    <message>
        <source>Log in failed. Invalid Username and/or Password.</source>
        <translation>Échec de la connexion. Nom d&apos;utilisateur et/ou mot de passe non valide.</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Téléchargements</translation>
    </message>
    <message>
        <source>Clear cache</source>
        <translation>Vider le cache</translation>
    </message>
    <message>
        <source>In order to clear the cache, the application must be stopped and restarted. Continue?</source>
        <translation>Pour vider le cache, l&apos;application doit être arrêtée puis redémarrée. Continuer ?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <source>Open downloads folder</source>
        <translation>Ouvrir le dossier des téléchargements</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>%s - %s of %s</source>
        <translation>%s - %s sur %s</translation>
    </message>
    <message>
        <source>%s - %s received</source>
        <translation>%s - %s reçus</translation>
    </message>
    <message>
        <source>%i hours, and %i minutes remaining - (%s/s)</source>
        <translation>%i heures et %i minutes restantes - (%s/s)</translation>
    </message>
    <message>
        <source>%i minutes, and %i seconds remaining - (%s/s)</source>
        <translation>%i minutes et %i secondes restantes - (%s/s)</translation>
    </message>
    <message>
        <source>%i seconds remaining - (%s/s)</source>
        <translation>%i secondes restantes - (%s/s)</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Téléchargement de %1</translation>
    </message>
    <message>
        <source>Failed to download the update. Please check your network connection and try again.</source>
        <translation>Échec du téléchargement de la mise à jour. Vérifiez votre connexion réseau et réessayez.</translation>
    </message>
</context>
<context>
    <name>exceptionFilter</name>
    <message>
        <source>The application has encountered a problem and will be closed.

A memory dump file has been created at
%1.

The information in this file is anonymous and will be treated as confidential.

Send this file to %2?</source>
        <translation>L’application a rencontré un problème et va être fermée.

Un fichier de vidage mémoire a été créé dans
%1.

Les informations de ce fichier sont anonymes et seront traitées de manière confidentielle.

Envoyer ce fichier à %2 ?</translation>
    </message>
</context>
<context>
    <name>DownloadItemWidget</name>
    <message>
        <source>Downloading</source>
        <translation>Téléchargement</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Échec</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>Annulé</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Terminé</translation>
    </message>
</context>
<context>
    <name>DownloadManager</name>
    <message>
        <source>Downloads</source>
        <translation>Téléchargements</translation>
    </message>
</context>
</TS>
