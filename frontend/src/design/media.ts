import zorvaHome from './media/zorva-home.png';
import zorvaLogo from './media/zorva.png';

export const media = {
  brandHome: zorvaHome,
  brandLogo: zorvaLogo,
  authBackground: '/zorva-bg.png',
  defaultAvatar: '/avatar.png',
};
